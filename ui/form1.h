// SPDX-License-Identifier: GPL-3.0-or-later
// Form1: the program's one working window. It holds the file list with the
// routes that fill it (the open-file dialog, "Add All File(s) In Folder",
// drops of files and folders, the example files), reordering of the list by
// dragging an entry, the option panel (every option saved the moment it
// changes), the output-folder button and "Start Removing". Runs and folder
// scans go on worker threads; while one goes, the list and the options are
// held off and no other run or scan can start.
//
// Pointers: the window's pointer is the busy pointer while work goes on, the
// hand over the six push buttons and the default elsewhere; the list shows the
// drag pointer from "drag.ico" while an entry is dragged and the arrow after.
//
// Controls carry their names as object names ("ListView1", "PushButton2",
// "Option3", ...). Everything here runs on the window's thread.
#pragma once

#include <QCursor>
#include <QPersistentModelIndex>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

#include "engine/files/env.h"
#include "engine/run/run_observer.h"
#include "filelist/folder_intake.h"
#include "ui/option_panel.h"

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace quillmere {

class CaptionProgressBar;
class FileListModel;
class FileListView;
class RunWorker;
class ScanWorker;

inline constexpr const char* kFormLoadLocation = "Tarnwick2019/09/26.Form1.Form_Load";
inline constexpr const char* kAddFilesLocation = "Tarnwick2019/09/26.Form1.PushButton1_Click";
inline constexpr const char* kOutputFolderLocation = "Tarnwick2019/09/26.Form1.PushButton4_Click";
inline constexpr const char* kProgressBarIdleText = "Progress Bar";
// The progress bar's text after a stopped run, until the next run starts.
inline constexpr const char* kProgressBarStoppedText = "Stopped";
inline constexpr const char* kListHint =
    "Drag and drop files here. Double-click item to remove it. Move | line to right and out of "
    "window to reveal full names.";

// What the window asks of the world, replaceable by tests. Members left empty
// get the real thing.
struct Form1Seams {
  // Folder of HAND-M.CUR, x/o.cjs and Samples; empty: ProgramFolder().
  QString program_folder;
  // The one-in-a-hundred draw, 1 to 100.
  std::function<int()> draw_site_number;
  // Opens a web address or a folder in the user's programs; false when no
  // program could.
  std::function<bool(const QUrl&)> open_url;
  // The folder chooser: owner, title, initial folder; "" when cancelled.
  std::function<QString(QWidget*, const QString&, const QString&)> browse_for_folder;
  // The open-file dialog: owner, title, filter; the chosen files' full paths
  // in order, none when cancelled.
  std::function<QStringList(QWidget*, const QString&, const QString&)> choose_files;
  // The input box: owner, title, prompt, preset answer; "" when cancelled.
  std::function<QString(QWidget*, const QString&, const QString&, const QString&)> ask_text;
  // The machine's physical memory in bytes, for the default memory budget.
  std::function<uint64_t()> physical_memory_bytes;
  // The first-start set-up of the sample list, given the Samples folder to
  // take the samples from; RecordSampleFiles by default.
  std::function<void(const QString& samples_folder)> record_samples;
  // The user's copy of the example files; empty: UserSamplesFolder().
  QString samples_copy_folder;
  // The file system the runs use; null: Env::Default().
  Env* env = nullptr;
};

class Form1 : public QWidget {
  Q_OBJECT

 public:
  // The pointers the window and the list show, numbered as their pointer
  // values always were.
  enum class Pointer {
    kDefault = 0,
    kArrow = 1,
    kBusy = 11,    // the hourglass: work goes on
    kCustom = 99,  // the window's hand, the list's drag image
  };
  Q_ENUM(Pointer)

  explicit Form1(Form1Seams seams = {}, QWidget* parent = nullptr);
  // A run still going is stopped first, so no input is left half-replaced.
  ~Form1() override;

  // The start-up steps, in order, each reporting its own failure in the
  // ErrorBox and going on. Call once, before the window is first shown.
  void Form_Load();

  // File list. AddFileToList appends the path as given, without any check;
  // the list form appends many paths in one go.
  void AddFileToList(const QString& path);
  void AddFileToList(const QStringList& paths);
  int FileCount() const;
  QStringList Files() const;

  // The busy state (the hourglass pointer over the window). Removal and
  // clearing do nothing while it is on. Turning it off sets the default
  // pointer.
  bool IsBusy() const { return mouse_pointer_ == Pointer::kBusy; }
  void SetBusy(bool busy);
  // The window's pointer (kDefault, kBusy, kCustom for the hand) and the
  // list's (kDefault until the first drag, kCustom while an entry is
  // pressed, kArrow after).
  Pointer MousePointer() const { return mouse_pointer_; }
  Pointer ListMousePointer() const { return list_pointer_; }
  // The row that holds the dragged text, -1 for none (also when that entry
  // has left the list).
  int DraggedRow() const { return DraggedItem.isValid() ? DraggedItem.row() : -1; }
  bool ListMouseIsDown() const { return ListMouseDown; }
  // True while a processing run is going: from the click on "Start
  // Removing" until the run's "Done." shows or it ends without one.
  bool IsRunning() const;
  // True while a folder scan ("Add All File(s) In Folder", a drop) is going.
  bool IsScanning() const;

  // The memory budget in bytes that a run started now is given: the stored
  // MemoryBudgetMB, or half of the physical memory when none is stored.
  uint64_t RunMemoryBudget() const;

  // True when some entry of the list has exactly this text.
  bool ListContainsText(const QString& text) const;

  void ShowPlainMessage(const QString& text);
  void ShowErrorBox(const QString& description, const QString& location, int step);

 signals:
  // A run has ended, or did not start, and the window is ready for the next
  // one.
  void RunFinished();
  // A folder scan has ended and what it found is in the list.
  void ScanFinished();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  // Names and descriptions for screen readers (accessible_texts.h).
  void DescribeControls();
  void SetTabOrder();
  void ConnectHandlers();

  // Runs one numbered step; a failure shows the ErrorBox and returns false.
  bool TrapStep(const char* location, int line, const std::function<void()>& step);

  void ApplySkin();
  void SetAppTitle();
  void OpenSiteAtRandom();
  void RestoreOptions();

  void WatchPointerMoves();
  void PointerReset();
  void HandPointer();
  void SetMousePointer(Pointer pointer);
  void SetListMousePointer(Pointer pointer);
  void ShowPointers();

  void OnListMouseDown();
  void OnListItemPressed(const QModelIndex& entry);
  void OnListMouseMoved(const QPoint& at);
  void OnListMouseUp();
  void DragStep(const QPoint& at);
  // Brings the entry above or below `row` into view when the pointer is
  // within one entry's height of the list's top or bottom edge.
  void ScrollNearEdge(int row, const QPoint& at);

  void OnLoadSamplesClicked();
  void LoadSampleFiles();
  // The folder the example files are taken from, the user's copy brought up
  // to date first (RefreshSampleCopy).
  QString SamplesInUse();

  void OnListDoubleClicked();
  // Alt+Up/Alt+Down: the selected entry changes places with the one above
  // or below, as dragging it there would do.
  void OnListMoveKey(int step);
  // Delete: the selected entry goes, as by a double-click, and the one that
  // takes its place is selected.
  void OnListDeleteKey();
  // True while nothing may change the list: the busy pointer, a run, a scan.
  bool ListHeldOff() const;
  void OnFilesDropped(const QStringList& local_paths);
  void OnAddFilesClicked();
  void OnAddFolderClicked();
  void OnStartClicked();
  void OnOutputFolderClicked();
  void OnClearListClicked();

  void StartRun();
  // Tells why a run does not start; the window stays idle.
  void RefuseRun(RunRefusal why);
  // Holds off everything that could change the list or the options, or
  // start another run or scan.
  void HoldOffInput(bool hold);
  void SetRunning(bool running);
  void StartScan(std::function<IntakeResult(ScanObserver*, Env*)> scan);
  void SetScanning(bool scanning);
  void OnScanError(const QString& description, const QString& location, int step);
  void OnScanFinished(const QStringList& paths);
  void ShowRunProgress();
  void ResetProgress();
  // A box shown for the run or a scan, which waits on its thread until the
  // box is closed. The window's close box stays live meanwhile: closing the
  // window then must not wait for the work (closeEvent).
  void ShowWorkMessage(const QString& text);
  void ShowWorkErrorBox(const QString& description, const QString& location, int step,
                        const QString& caption);
  void OnRunMessage(const QString& text);
  void OnRunDone(const QString& notes);
  void OnRunFinished(bool stopped, const QString& notes);

  Form1Seams seams_;
  QString app_title_;
  // The hand from HAND-M.CUR, when start-up found one; the list's drag
  // image from "drag.ico", as the last press on an entry found it.
  std::optional<QCursor> custom_pointer_;
  std::optional<QCursor> drag_pointer_;
  Pointer mouse_pointer_ = Pointer::kDefault;
  Pointer list_pointer_ = Pointer::kDefault;

  // Reordering by dragging. The indexes follow their entries as rows come
  // and go, and turn invalid when an entry leaves the list.
  bool ListMouseDown = false;
  QPersistentModelIndex DraggedItem;
  QPersistentModelIndex HoverItem;
  uint64_t default_budget_mib_ = 0;
  uint64_t shown_progress_version_ = 0;
  bool running_ = false;
  // Boxes of ShowWorkMessage and ShowWorkErrorBox open now.
  int work_boxes_open_ = 0;

  FileListModel* list_model_ = nullptr;
  FileListView* list_view_ = nullptr;
  QPushButton* add_files_button_ = nullptr;
  QPushButton* start_button_ = nullptr;
  QPushButton* add_folder_button_ = nullptr;
  QPushButton* output_folder_button_ = nullptr;
  QPushButton* clear_list_button_ = nullptr;
  QPushButton* load_samples_button_ = nullptr;
  QGroupBox* output_folder_frame_ = nullptr;
  QGroupBox* options_frame_ = nullptr;
  QGroupBox* separator_frame_ = nullptr;
  QGroupBox* save_frame_ = nullptr;
  QLineEdit* output_folder_text_ = nullptr;
  QLineEdit* separator_text_ = nullptr;
  QLabel* separator_label_ = nullptr;
  QFrame* separator_line_ = nullptr;
  CaptionProgressBar* progress_bar_ = nullptr;
  // Every option control with its setting (option_panel.h).
  OptionPanel* option_panel_ = nullptr;

  RunWorker* run_worker_ = nullptr;
  ScanWorker* scan_worker_ = nullptr;
  QTimer* progress_timer_ = nullptr;
};

}  // namespace quillmere
