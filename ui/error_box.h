// SPDX-License-Identifier: GPL-3.0-or-later
// The program's two kinds of message box: the plain message and the ErrorBox
// that reports a failed step. Window thread only.
#pragma once

#include <QString>
#include <stdexcept>
#include <string>

class QWidget;

namespace quillmere {

inline constexpr const char* kErrorBoxCaption = "Application Error";

// A failed step inside a procedure that traps its errors. The description is
// what the ErrorBox shows first.
class StepError : public std::runtime_error {
 public:
  explicit StepError(const std::string& description) : std::runtime_error(description) {}
};

// The ErrorBox text: the description, CR LF, "in " + location + " ", "at line "
// + step, then CR CR and the request to mail a screenshot to
// `support_address`. Without an address there is nobody to mail: the text
// ends after the step number.
QString ErrorBoxText(const QString& description, const QString& location, int step,
                     const QString& support_address);

// A box text as it should read on this platform: every CR LF and every lone CR
// becomes a line break.
QString DisplayText(const QString& text);

// The least width of a message box captioned `title`: the title in the
// wider of the system's title font and the program's, with room for a title
// bar's icon and buttons, so that the title reads in full.
int BoxWidthForTitle(const QString& title);

// How a box waits for its answer.
enum class BoxWait {
  // Modal: nothing else of the program takes input, the parent window's
  // close box included.
  kModal,
  // The parent window takes no input either, but the box does not block it
  // for the desktop: its close box still reaches it. For a box shown for
  // work on another thread, which waits for the answer, so that closing the
  // window need not wait for the box. Closing the box (done()) ends the
  // wait; a box still open when the call returns is closed with it.
  kWindowMayClose,
};

// Every box below is at least BoxWidthForTitle wide and, given a parent,
// takes the colours of the parent's window.
//
// OK only, no icon, captioned with the application title. Returns when the
// box is closed.
void ShowPlainMessage(QWidget* parent, const QString& title, const QString& text,
                      BoxWait wait = BoxWait::kModal);
// Modal: the buttons Yes and No, no icon, Yes the default. True for Yes; a
// box closed any other way counts as No.
bool AskYesNo(QWidget* parent, const QString& title, const QString& text);
// OK with the warning icon, captioned "Application Error" unless the
// procedure names its own caption (the folder scan uses the application
// title). The support address is the SupportAddress setting.
void ShowErrorBox(QWidget* parent, const QString& description, const QString& location, int step,
                  const QString& caption = kErrorBoxCaption, BoxWait wait = BoxWait::kModal);

}  // namespace quillmere
