// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/form1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <exception>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/files/path_helpers.h"
#include "engine/run/processing_run.h"
#include "ui/accessible_texts.h"
#include "ui/caption_progress_bar.h"
#include "ui/error_box.h"
#include "ui/file_list_model.h"
#include "ui/file_manager_order.h"
#include "ui/folder_picker.h"
#include "ui/intake_dialogs.h"
#include "ui/memory_budget.h"
#include "ui/option_panel.h"
#include "ui/run_texts.h"
#include "ui/run_worker.h"
#include "ui/sample_files.h"
#include "ui/scan_worker.h"
#include "ui/settings_store.h"
#include "ui/startup_helpers.h"
#include "ui/window_palette.h"
#include "ui/wrapping_check_box.h"

namespace quillmere {

namespace {

// The timer polls the run worker's latest progress at this period. ShowRunProgress repaints only
// when the progress version has changed, so a quiet tick costs nothing.
constexpr int kProgressIntervalMs = 30;
// The Start button's caption while idle. SetRunning swaps it with kStopCaption, and OnStartClicked
// tells the two states apart by IsRunning, not by the caption.
constexpr const char* kStartCaption = "Start Removing";
constexpr const char* kStopCaption = "Stop";

// Window geometry is laid down in twips; 15 twips are one pixel at 96 dpi.
int Px(int twips) { return static_cast<int>(std::lround(twips / 15.0)); }
// Each value is rounded on its own. TwipsRect(120, 120, 7800, 2535) gives x 8, y 8, width 520 and
// height 169 pixels.
QRect TwipsRect(int left, int top, int width, int height) {
  return QRect(Px(left), Px(top), Px(width), Px(height));
}

// Arial is asked for first, and the other two families stand in where it is missing. The window's
// own font is 9 pt bold and the buttons' is 11.25 pt bold.
QFont ArialBold(double points) {
  QFont font;
  font.setFamilies({"Arial", "Liberation Sans", "DejaVu Sans"});
  font.setPointSizeF(points);
  font.setBold(true);
  return font;
}

// The engine takes std::string paths, so a QString path is turned into the file system's 8-bit
// encoding with QFile::encodeName, and FromLocalPath reverses it. The bytes the engine sees are
// then the ones the OS uses for that name.
std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString FromLocalPath(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

// Creates the widget as a child of `container`, which then owns and deletes it. It also gives it
// the object name that DescribeControls later looks it up by, and places it in pixels.
template <typename T>
T* Make(QWidget* container, const char* name, const QRect& geometry) {
  auto* widget = new T(container);
  widget->setObjectName(name);
  widget->setGeometry(geometry);
  return widget;
}

// A check box or an option button of the option panel, with its caption.
template <typename T>
T* MakeOption(QWidget* container, const char* name, const QRect& geometry, const char* caption) {
  // Sets only the caption. Callers keep no pointer to most of these controls; two of them only
  // mark their option as checked.
  T* control = Make<T>(container, name, geometry);
  control->setText(caption);
  return control;
}

}  // namespace

// An empty seam is filled with the real implementation, so a caller, such as a test, supplies only
// the seams it replaces.
Form1::Form1(Form1Seams seams, QWidget* parent) : QWidget(parent), seams_(std::move(seams)) {
  if (seams_.program_folder.isEmpty()) seams_.program_folder = ProgramFolder();
  if (!seams_.draw_site_number) seams_.draw_site_number = DrawSiteNumber;
  if (!seams_.open_url) {
    seams_.open_url = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  }
  if (seams_.samples_copy_folder.isEmpty()) seams_.samples_copy_folder = UserSamplesFolder();
  if (!seams_.browse_for_folder) seams_.browse_for_folder = BrowseForFolder;
  if (!seams_.choose_files) seams_.choose_files = ChooseFilesToAdd;
  if (!seams_.ask_text) seams_.ask_text = AskText;
  if (!seams_.physical_memory_bytes) seams_.physical_memory_bytes = PhysicalMemoryBytes;
  // This must come before record_samples is defaulted. That lambda captures seams_.env by value at
  // this point, and would otherwise hold a null Env.
  if (seams_.env == nullptr) seams_.env = Env::Default();
  if (!seams_.record_samples) {
    seams_.record_samples = [env = seams_.env](const QString& samples_folder) {
      RecordSampleFiles(samples_folder, env);
    };
  }

  setObjectName("Form1");
  setWindowTitle("Form1");
  // CustomizeWindowHint keeps only the hints listed, so no maximize button shows. With
  // setFixedSize below, the window cannot be resized.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  // 8040 by 9735 twips come to 536 by 649 pixels.
  setFixedSize(Px(8040), Px(9735));
  setFont(ArialBold(9));
  // The white design look, whole, whatever the desktop's colours: a skin
  // turns it to the system's colours instead.
  setPalette(DesignPalette());
  setAutoFillBackground(true);

  // Order matters here. DescribeControls finds controls by object name, and SetTabOrder asks the
  // option panel for its order, so the controls and the panel must both exist first.
  BuildControls();
  option_panel_ = new OptionPanel(this);
  DescribeControls();
  SetTabOrder();

  // Computed once from the physical memory size. RunMemoryBudget uses it as the setting's default
  // and as its fallback.
  default_budget_mib_ = DefaultMemoryBudgetMiB(seams_.physical_memory_bytes());
  run_worker_ = new RunWorker(seams_.env, this);
  scan_worker_ = new ScanWorker(seams_.env, this);
  progress_timer_ = new QTimer(this);
  progress_timer_->setInterval(kProgressIntervalMs);
  // Placed after the workers and the timer are created, because ConnectHandlers connects to their
  // signals.
  ConnectHandlers();
  WatchPointerMoves();

  // Centres the window on its screen's available area. Without a screen, the window keeps its
  // position.
  if (const QScreen* screen = this->screen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

// The workers are deleted here, before QWidget's destructor deletes the other children. Their
// destruction waits for work told to stop in closeEvent, so that work ends while every other
// member of the window still exists. The null pointers make IsScanning report false afterwards.
Form1::~Form1() {
  delete scan_worker_;
  scan_worker_ = nullptr;
  delete run_worker_;
  run_worker_ = nullptr;
}

void Form1::BuildControls() {
  // The model is owned by the window and only shown by the view. The view's own hint gives way to
  // an entry's full path when the entry shows shortened.
  list_model_ = new FileListModel(this);
  list_view_ = Make<FileListView>(this, "ListView1", TwipsRect(120, 120, 7800, 2535));
  list_view_->setModel(list_model_);
  list_view_->setToolTip(kListHint);

  // One font, shared by every push button through make_button.
  const QFont button_font = ArialBold(11.25);
  auto make_button = [&](QWidget* container, const char* name, const QRect& geometry,
                         const char* caption) {
    auto* button = Make<QPushButton>(container, name, geometry);
    button->setText(caption);
    button->setFont(button_font);
    return button;
  };
  add_files_button_ =
      make_button(this, "PushButton1", TwipsRect(120, 2750, 3840, 405), "Add File(s)");
  add_folder_button_ = make_button(this, "PushButton3", TwipsRect(4080, 2750, 3840, 405),
                                   "Add All File(s) In Folder");
  clear_list_button_ =
      make_button(this, "PushButton8", TwipsRect(120, 3260, 3840, 405), "Clear List");
  load_samples_button_ = make_button(this, "PushButton9", TwipsRect(4080, 3260, 3840, 405),
                                     "Load Sample/Example Files");

  // The option panel's controls: here where each sits and what it says;
  // what it means, its setting and what it enables are its row in
  // option_panel.cpp.
  separator_frame_ = Make<QGroupBox>(this, "Frame4", TwipsRect(120, 3705, 7800, 1845));
  separator_frame_->setTitle("Seperation Option");
  // The first option of each group starts checked, so each group holds a choice before
  // RestoreOptions runs in Form_Load.
  MakeOption<QRadioButton>(separator_frame_, "Option1", TwipsRect(240, 300, 4815, 285),
                           "Entities are separated by carriage returns (enters)")
      ->setChecked(true);
  MakeOption<QRadioButton>(separator_frame_, "Option2", TwipsRect(240, 650, 3600, 285),
                           "Entities are separated by tabs");
  MakeOption<QRadioButton>(separator_frame_, "Option3", TwipsRect(240, 1000, 2535, 285),
                           "Entities are separated by:");
  separator_text_ = Make<QLineEdit>(separator_frame_, "Text2", TwipsRect(2760, 965, 1095, 345));
  separator_text_->setText("Text2");
  separator_label_ = Make<QLabel>(separator_frame_, "Label1", TwipsRect(3960, 1005, 990, 225));
  separator_label_->setText("character/s");
  separator_label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The line's height is a fixed 1 px rather than a converted twips value. It spans 5040 to 5415
  // twips across, which is 336 px in and 25 px wide.
  separator_line_ =
      Make<QFrame>(separator_frame_, "Line1", QRect(Px(5040), Px(1110), Px(5415 - 5040), 1));
  separator_line_->setFrameShape(QFrame::HLine);
  separator_line_->setFrameShadow(QFrame::Plain);
  // This box is 465 twips (31 px) high, where the one-line options are 285 (19 px), which leaves
  // room for a caption on two lines.
  MakeOption<WrappingCheckBox>(separator_frame_, "Check3", TwipsRect(5520, 900, 2055, 465),
                               "Ignore line breaks between separators");
  MakeOption<QRadioButton>(separator_frame_, "Option4", TwipsRect(240, 1350, 3600, 285),
                           "Entities are separated by spaces");

  options_frame_ = Make<QGroupBox>(this, "Frame3", TwipsRect(120, 5610, 7800, 1095));
  options_frame_->setTitle("Options");
  MakeOption<QCheckBox>(options_frame_, "Check1", TwipsRect(240, 300, 7215, 285),
                        "Ignore case when considering duplicates");
  MakeOption<QCheckBox>(options_frame_, "Check2", TwipsRect(240, 650, 7215, 285),
                        "Save removed duplicates to another file");

  save_frame_ = Make<QGroupBox>(this, "Frame5", TwipsRect(120, 6770, 7800, 1815));
  save_frame_->setTitle("Save Option");
  MakeOption<QRadioButton>(save_frame_, "Option5", TwipsRect(240, 300, 3615, 255),
                           "Save results to this folder:")
      ->setChecked(true);
  output_folder_frame_ = Make<QGroupBox>(save_frame_, "Frame1", TwipsRect(480, 510, 6840, 810));
  output_folder_text_ =
      Make<QLineEdit>(output_folder_frame_, "Text1", TwipsRect(240, 300, 5670, 345));
  output_folder_button_ =
      make_button(output_folder_frame_, "PushButton4", TwipsRect(6000, 300, 600, 345), "...");
  MakeOption<QRadioButton>(save_frame_, "Option6", TwipsRect(240, 1395, 5895, 255),
                           "Save results in folder of original file (overwrite)");

  start_button_ = make_button(this, "PushButton2", TwipsRect(120, 8700, 7800, 405), kStartCaption);
  // The worker's progress value is set on the bar as it is, against this 0 to 100 range.
  progress_bar_ = Make<CaptionProgressBar>(this, "ProgressBar1", TwipsRect(120, 9220, 7800, 405));
  progress_bar_->setRange(0, 100);
  progress_bar_->setTextVisible(true);
  progress_bar_->setAlignment(Qt::AlignCenter);
  // Puts the idle caption on the bar from the start.
  ResetProgress();
}

void Form1::DescribeControls() {
  // Driven by the table of accessible texts. The window's own entry matches objectName() and means
  // the window itself, since findChild searches only children. An entry whose control is not found
  // is skipped, and one without a name sets only the description.
  for (const AccessibleText& text : kAccessibleTexts) {
    QWidget* control =
        text.control == objectName() ? this : findChild<QWidget*>(QString(text.control));
    if (control == nullptr) continue;
    if (text.name != nullptr) control->setAccessibleName(text.name);
    control->setAccessibleDescription(text.description);
  }
  // "character/s" names the box before it.
  separator_label_->setBuddy(separator_text_);
}

void Form1::SetTabOrder() {
  // The order Tab follows. The option panel's controls come after the seven listed here, and the
  // output-folder button is last.
  std::vector<QWidget*> order = {list_view_,          progress_bar_, add_files_button_,
                                 add_folder_button_,  start_button_, clear_list_button_,
                                 load_samples_button_};
  const std::vector<QWidget*> options = option_panel_->TabOrder();
  order.insert(order.end(), options.begin(), options.end());
  order.push_back(output_folder_button_);
  // The progress bar holds its place in the order but takes no focus, so
  // Tab passes it by.
  QWidget* previous = nullptr;
  for (QWidget* control : order) {
    if (control->focusPolicy() == Qt::NoFocus) continue;
    if (previous != nullptr) setTabOrder(previous, control);
    previous = control;
  }
}

void Form1::ConnectHandlers() {
  connect(list_view_, &FileListView::DoubleClicked, this, &Form1::OnListDoubleClicked);
  connect(list_view_, &FileListView::MoveKeyPressed, this, &Form1::OnListMoveKey);
  connect(list_view_, &FileListView::DeleteKeyPressed, this, &Form1::OnListDeleteKey);
  connect(list_view_, &FileListView::FilesDropped, this, &Form1::OnFilesDropped);
  connect(add_files_button_, &QPushButton::clicked, this, &Form1::OnAddFilesClicked);
  connect(add_folder_button_, &QPushButton::clicked, this, &Form1::OnAddFolderClicked);
  connect(start_button_, &QPushButton::clicked, this, &Form1::OnStartClicked);
  connect(output_folder_button_, &QPushButton::clicked, this, &Form1::OnOutputFolderClicked);
  connect(clear_list_button_, &QPushButton::clicked, this, &Form1::OnClearListClicked);
  connect(load_samples_button_, &QPushButton::clicked, this, &Form1::OnLoadSamplesClicked);
  // MouseDown is emitted before the view handles the press, and pressed is emitted during that
  // handling. OnListMouseDown therefore clears DraggedItem before OnListItemPressed sets it for
  // the same press.
  connect(list_view_, &FileListView::MouseDown, this, &Form1::OnListMouseDown);
  connect(list_view_, &FileListView::pressed, this, &Form1::OnListItemPressed);
  connect(list_view_, &FileListView::MouseMoved, this, &Form1::OnListMouseMoved);
  connect(list_view_, &FileListView::MouseUp, this, &Form1::OnListMouseUp);

  connect(progress_timer_, &QTimer::timeout, this, &Form1::ShowRunProgress);
  connect(run_worker_, &RunWorker::MessageRequested, this, &Form1::OnRunMessage);
  connect(run_worker_, &RunWorker::DoneRequested, this, &Form1::OnRunDone);
  // Progress is refreshed first, so that the bar shows where the run stood while the box waits for
  // its answer.
  connect(run_worker_, &RunWorker::ErrorReported, this,
          [this](const QString& description, const QString& location, int step) {
            ShowRunProgress();
            ShowWorkErrorBox(description, location, step, kErrorBoxCaption);
          });
  connect(run_worker_, &RunWorker::Finished, this, &Form1::OnRunFinished);
  connect(scan_worker_, &ScanWorker::ErrorReported, this, &Form1::OnScanError);
  connect(scan_worker_, &ScanWorker::Finished, this, &Form1::OnScanFinished);
}

// Runs one step and turns any exception into an ErrorBox that names `location` and `line`.
// Anything not derived from std::exception shows as "Unknown error". Returns false after a box,
// and callers go on with their next step either way.
bool Form1::TrapStep(const char* location, int line, const std::function<void()>& step) {
  try {
    step();
    return true;
  } catch (const std::exception& error) {
    ShowErrorBox(QString::fromUtf8(error.what()), location, line);
  } catch (...) {
    ShowErrorBox("Unknown error", location, line);
  }
  return false;
}

// Each step is trapped on its own, so a step that fails shows its box and the load goes on with
// the next one.
void Form1::Form_Load() {
  const QString folder = seams_.program_folder;
  // The skin runs first, so every box and control after it already has the chosen palette.
  TrapStep(kFormLoadLocation, 100, [this] { ApplySkin(); });
  TrapStep(kFormLoadLocation, 102, [this] { setWindowTitle(kProductName); });
  TrapStep(kFormLoadLocation, 102, [this] {
    const QIcon icon(":/quillmere.ico");
    // An empty icon becomes an ErrorBox through StepError, and the window keeps its default icon.
    if (icon.isNull()) throw StepError("Invalid picture");
    setWindowIcon(icon);
  });
  // app_title_ is set here, before any later step can show a box captioned with it.
  TrapStep(kFormLoadLocation, 102, [this] { SetAppTitle(); });

  const QString cursor_file = folder + "/HAND-M.CUR";
  bool has_cursor = false;
  // If FileExists throws, has_cursor stays false and no cursor load is tried.
  TrapStep(kFormLoadLocation, 104,
           [&] { has_cursor = FileExists(seams_.env, LocalPath(cursor_file)); });
  if (has_cursor) {
    TrapStep(kFormLoadLocation, 106, [&] { custom_pointer_ = LoadCursorFile(cursor_file); });
  }

  TrapStep(kFormLoadLocation, 108, [this] { OpenSiteAtRandom(); });
  // Sample files are recorded only while the snapshot setting reads empty. SamplesInUse also
  // refreshes the samples copy before its folder is handed over.
  TrapStep(kFormLoadLocation, 108, [&] {
    if (!SettingsStore::Read(kSnapshotKey, "").isEmpty()) return;
    if (seams_.record_samples) seams_.record_samples(SamplesInUse());
  });
  // The column comes first: until AddColumn, the header has no section 0 to resize. 7000 twips
  // come to 467 px of the list's 520.
  TrapStep(kFormLoadLocation, 126, [this] { list_model_->AddColumn("File(s)"); });
  TrapStep(kFormLoadLocation, 128, [this] { list_view_->header()->resizeSection(0, Px(7000)); });
  // RestoreOptions traps each restore step on its own, under the same location as the load.
  RestoreOptions();
}

// Only when the skin file exists does the window leave the design palette. Without it, nothing
// here changes.
void Form1::ApplySkin() {
  const QString skin_file = seams_.program_folder + "/x/o.cjs";
  if (!FileExists(seams_.env, LocalPath(skin_file))) return;

  // The system's colours, whole: a fixed colour beside a theme's would be
  // light text on white, or dark on dark, under one theme or another.
  setPalette(QPalette());
  // The desktop's button colour becomes the window colour of the window and of its option buttons,
  // check boxes, frames and labels. Auto-fill makes them paint it, so they all match the button
  // face.
  const QColor button_face = QApplication::palette().color(QPalette::Button);
  auto paint_face = [&button_face](QWidget* widget) {
    QPalette face = widget->palette();
    face.setColor(QPalette::Window, button_face);
    widget->setPalette(face);
  };
  paint_face(this);
  for (QWidget* child : findChildren<QWidget*>()) {
    if (qobject_cast<QRadioButton*>(child) || qobject_cast<QCheckBox*>(child) ||
        qobject_cast<QGroupBox*>(child) || qobject_cast<QLabel*>(child)) {
      paint_face(child);
      child->setAutoFillBackground(true);
    }
  }

  QFile skin(skin_file);
  // The palette has already changed by this point. A skin file that exists but cannot be read
  // shows a box and leaves the system colours without a style sheet.
  if (!skin.open(QIODevice::ReadOnly)) throw StepError("Path/File access error");
  setStyleSheet(QString::fromUtf8(skin.readAll()));
}

void Form1::SetAppTitle() { app_title_ = AppTitleFromProductName(kProductName); }

void Form1::OpenSiteAtRandom() {
  // The site opens only on this one drawn value, and only when the setting yields a valid URL.
  if (seams_.draw_site_number() != 7) return;
  const QUrl site = MakerSiteFromSetting(SettingsStore::Read(kMakerSiteAddressKey, ""));
  if (site.isValid()) seams_.open_url(site);
}

void Form1::RestoreOptions() {
  for (const OptionPanel::RestoreStep& step : option_panel_->RestoreSteps()) {
    TrapStep(kFormLoadLocation, step.step, step.run);
  }
}

// The single-path form inserts one row. The list form inserts a whole batch as one insertion.
void Form1::AddFileToList(const QString& path) { list_model_->Append(path); }

void Form1::AddFileToList(const QStringList& paths) { list_model_->Append(paths); }

int Form1::FileCount() const { return list_model_->Count(); }

QStringList Form1::Files() const { return list_model_->Paths(); }

// While busy, PointerReset and HandPointer leave the pointer alone, so the wait cursor holds over
// the whole window.
void Form1::SetBusy(bool busy) { SetMousePointer(busy ? Pointer::kBusy : Pointer::kDefault); }

void Form1::WatchPointerMoves() {
  // The window's pointer shows over every control that sets none of its own,
  // so the progress bar, which lies next to a button, resets it as well:
  // otherwise the hand would stay over it. The controls inside the frames
  // pass their moves on to the frame.
  for (QWidget* control : std::initializer_list<QWidget*>{
           this, progress_bar_, output_folder_frame_, options_frame_, separator_frame_, save_frame_,
           output_folder_text_, separator_text_, add_files_button_, start_button_,
           add_folder_button_, output_folder_button_, clear_list_button_, load_samples_button_}) {
    // Mouse tracking makes a control report moves with no button held. The filter below sees those
    // moves and the enters for every control listed.
    control->setMouseTracking(true);
    control->installEventFilter(this);
  }
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::MouseMove && event->type() != QEvent::Enter) {
    return QWidget::eventFilter(watched, event);
  }
  // Over anything but a push button, such as the window, a frame, a text box or the progress bar,
  // the pointer goes back to the default.
  if (qobject_cast<QPushButton*>(watched) == nullptr) {
    PointerReset();
    return QWidget::eventFilter(watched, event);
  }
  HandPointer();
  // A button passes a move with no button held on to the window, which
  // would reset the pointer at once; the button has no use for it.
  if (event->type() == QEvent::MouseMove &&
      static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton) {
    event->accept();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// Does nothing while busy, so a move cannot replace the wait cursor.
void Form1::PointerReset() {
  if (mouse_pointer_ != Pointer::kBusy) SetMousePointer(Pointer::kDefault);
}

void Form1::HandPointer() {
  if (mouse_pointer_ != Pointer::kBusy) SetMousePointer(Pointer::kCustom);
}

void Form1::SetMousePointer(Pointer pointer) {
  // Only a change repaints the pointers. SetListMousePointer always repaints.
  if (pointer == mouse_pointer_) return;
  mouse_pointer_ = pointer;
  ShowPointers();
}

void Form1::SetListMousePointer(Pointer pointer) {
  list_pointer_ = pointer;
  ShowPointers();
}

// custom_pointer_ is set only when HAND-M.CUR existed and loaded during Form_Load.
void Form1::ShowPointers() {
  if (mouse_pointer_ == Pointer::kBusy) {
    setCursor(Qt::WaitCursor);
  } else if (mouse_pointer_ == Pointer::kCustom && custom_pointer_) {
    setCursor(*custom_pointer_);
  } else {
    // The custom pointer without a picture of its own looks like the default.
    unsetCursor();
  }
  // The busy pointer shows over the list too, whatever the list's own.
  QWidget* rows = list_view_->viewport();
  // The rows' pointer follows list_pointer_. After a press with drag.ico loaded, the rows show the
  // drag pointer; after the release they show the arrow. Either way it yields to the busy pointer.
  if (mouse_pointer_ != Pointer::kBusy && list_pointer_ == Pointer::kCustom && drag_pointer_) {
    rows->setCursor(*drag_pointer_);
  } else if (mouse_pointer_ != Pointer::kBusy && list_pointer_ == Pointer::kArrow) {
    rows->setCursor(Qt::ArrowCursor);
  } else {
    rows->unsetCursor();
  }
}

void Form1::OnListMouseDown() {
  // Any mouse button counts as a press here. OnListMouseUp clears the flag.
  ListMouseDown = true;
  // A press beside the entries brings no item click; the entry dragged by an
  // earlier press must not travel with this one.
  DraggedItem = QPersistentModelIndex();
}

void Form1::OnListItemPressed(const QModelIndex& entry) {
  (void)entry;
  const QString icon_file = seams_.program_folder + "/drag.ico";
  // drag.ico is read again on every press, so a replaced file takes effect at the next press.
  drag_pointer_.reset();
  if (FileExists(seams_.env, LocalPath(icon_file))) {
    // An unreadable image leaves the default pointer; the drag works the same.
    try {
      drag_pointer_ = LoadCursorFile(icon_file);
    } catch (const StepError&) {
      drag_pointer_.reset();
    }
  }
  SetListMousePointer(Pointer::kCustom);
  const QModelIndexList selected = list_view_->selectionModel()->selectedRows();
  DraggedItem = selected.isEmpty() ? QPersistentModelIndex() : QPersistentModelIndex(selected[0]);
}

void Form1::OnListMouseMoved(const QPoint& at) {
  // The list is no push button, so the window's pointer goes back to the default on every move
  // over it.
  PointerReset();
  if (ListMouseDown) DragStep(at);
}

void Form1::OnListMouseUp() {
  ListMouseDown = false;
  SetListMousePointer(Pointer::kArrow);
}

// Dragging swaps texts rather than moving rows. The dragged path trades places with the entry
// under the pointer. Dragging from row 2 straight onto row 5 in one move swaps 2 and 5 and leaves
// 3 and 4 where they were, while small moves carry the entry one row at a time.
void Form1::DragStep(const QPoint& at) {
  // A run works through the list as it was when it started, and a scan
  // appends to it: while either goes, the order shown must stay the order
  // worked on.
  if (IsRunning() || IsScanning()) return;
  HoverItem = list_view_->EntryAt(at);
  if (HoverItem.isValid() && DraggedItem.isValid()) {
    const int hover_row = HoverItem.row();
    const int dragged_row = DraggedItem.row();
    const QString dragged_text = list_model_->PathAt(dragged_row);
    // When both rows hold the same path, nothing is swapped and the selection stays put.
    if (dragged_text != list_model_->PathAt(hover_row)) {
      list_model_->SetPathAt(dragged_row, list_model_->PathAt(hover_row));
      list_model_->SetPathAt(hover_row, dragged_text);
      const QModelIndex hovered = list_model_->index(hover_row, 0);
      list_view_->selectionModel()->setCurrentIndex(
          hovered, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      // The dragged entry follows its text to the new row, so the next move carries on from there.
      DraggedItem = hovered;
      ScrollNearEdge(hover_row, at);
    }
  }
  // Cleared, so that no index is kept between moves.
  HoverItem = QPersistentModelIndex();
}

void Form1::ScrollNearEdge(int row, const QPoint& at) {
  // The edge zone is one entry high. With 17 px entries and a 150 px rows area, a pointer above y
  // 17 scrolls up one row and one at y 133 or below scrolls down one. Neither scrolls past the
  // first or last entry.
  const int entry_height = list_view_->visualRect(list_model_->index(row, 0)).height();
  if (at.y() < entry_height) {
    if (row >= 1) list_view_->scrollTo(list_model_->index(row - 1, 0));
  } else if (at.y() >= list_view_->viewport()->height() - entry_height) {
    if (row + 1 < list_model_->Count()) list_view_->scrollTo(list_model_->index(row + 1, 0));
  }
}

// An exact, case-sensitive comparison with every entry in turn.
bool Form1::ListContainsText(const QString& text) const {
  for (int row = 0; row < list_model_->Count(); ++row) {
    if (list_model_->PathAt(row) == text) return true;
  }
  return false;
}

void Form1::OnLoadSamplesClicked() {
  TrapStep(kLoadSamplesLocation, 100, [this] { LoadSampleFiles(); });
}

// Returns the folder the samples are used from. LoadSampleFiles compares it with the program's own
// Samples folder.
QString Form1::SamplesInUse() {
  return RefreshSampleCopy(seams_.program_folder + "/Samples", seams_.samples_copy_folder,
                           seams_.env);
}

void Form1::LoadSampleFiles() {
  const QString program_samples = seams_.program_folder + "/Samples";
  const QString samples = SamplesInUse();
  for (QString path : RecordedSamplePaths()) {
    // A record made before the samples were copied names the program's own.
    const QFileInfo recorded(path);
    // A recorded path such as <program>/Samples/a.txt becomes <copy>/a.txt while the samples are
    // used from the copy.
    if (samples != program_samples && recorded.path() == program_samples) {
      path = samples + "/" + recorded.fileName();
    }
    // Missing files and paths already listed are skipped, so loading the samples twice adds
    // nothing.
    if (FileExists(seams_.env, LocalPath(path)) && !ListContainsText(path)) AddFileToList(path);
  }
  if (AskYesNo(this, app_title_, kOpenSamplesQuestion)) {
    // When no file manager opens the folder, the message gives the folder's path instead.
    if (!seams_.open_url(QUrl::fromLocalFile(samples + "/"))) {
      ShowPlainMessage(QString(kNoFileManagerMessage) + "\r\n" + samples);
    }
  }
}

bool Form1::IsRunning() const { return running_; }

bool Form1::IsScanning() const { return scan_worker_ != nullptr && scan_worker_->IsRunning(); }

uint64_t Form1::RunMemoryBudget() const {
  // The setting is read as text, with the default budget in MiB. MemoryBudgetFromSetting falls
  // back to default_budget_mib_ * kMiB bytes.
  const QString stored =
      SettingsStore::Read(kMemoryBudgetKey, QString::number(default_budget_mib_));
  return MemoryBudgetFromSetting(stored, default_budget_mib_ * kMiB);
}

void Form1::ShowPlainMessage(const QString& text) {
  quillmere::ShowPlainMessage(this, app_title_, text);
}

void Form1::ShowErrorBox(const QString& description, const QString& location, int step) {
  quillmere::ShowErrorBox(this, description, location, step);
}

bool Form1::ListHeldOff() const {
  // A run reads the list by position: nothing may shift under it.
  return IsBusy() || IsRunning() || IsScanning();
}

// Any double-click on the rows area lands here. It removes the selected entry, not necessarily the
// one under the pointer, and does nothing when nothing is selected.
void Form1::OnListDoubleClicked() {
  if (ListHeldOff()) return;
  if (list_model_->Count() == 0) return;
  const QModelIndexList selected = list_view_->selectionModel()->selectedRows();
  if (selected.isEmpty()) return;
  list_model_->RemoveAt(selected.first().row());
}

void Form1::OnListMoveKey(int step) {
  if (ListHeldOff()) return;
  const QModelIndexList selected = list_view_->selectionModel()->selectedRows();
  if (selected.isEmpty()) return;
  const int row = selected.first().row();
  const int target = row + step;
  // Moving row 0 up (target -1), or the last row down, does nothing. Otherwise the two paths trade
  // places and the selection follows the moved one.
  if (target < 0 || target >= list_model_->Count()) return;
  const QString moved = list_model_->PathAt(row);
  list_model_->SetPathAt(row, list_model_->PathAt(target));
  list_model_->SetPathAt(target, moved);
  const QModelIndex now = list_model_->index(target, 0);
  list_view_->selectionModel()->setCurrentIndex(
      now, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  list_view_->scrollTo(now);
}

void Form1::OnListDeleteKey() {
  if (ListHeldOff()) return;
  const QModelIndexList selected = list_view_->selectionModel()->selectedRows();
  if (selected.isEmpty()) return;
  const int row = selected.first().row();
  list_model_->RemoveAt(row);
  // The next press of Delete goes on down the list; the focus stays on an
  // entry a screen reader can name.
  if (list_model_->Count() == 0) return;
  // Deleting row 2 of 5 selects the new row 2, the entry that was below it. Deleting row 4, the
  // last, selects the new row 3.
  const QModelIndex next = list_model_->index(std::min(row, list_model_->Count() - 1), 0);
  list_view_->selectionModel()->setCurrentIndex(
      next, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  list_view_->scrollTo(next);
}

void Form1::OnClearListClicked() {
  if (ListHeldOff()) return;
  list_model_->Clear();
}

void Form1::OnOutputFolderClicked() {
  const char* at = kOutputFolderLocation;
  QString last;
  QString folder;
  // The chooser opens at the folder last saved under kLastFolderDotKey. A failing read here leaves
  // `folder` empty, which ends the handler below.
  TrapStep(at, 100, [&] {
    last = SettingsStore::Read(kLastFolderDotKey, "");
    folder = seams_.browse_for_folder(this, kFolderPickerTitle, last);
  });
  if (folder.isEmpty()) return;
  TrapStep(at, 104, [&] { SettingsStore::Save(kLastFolderDotKey, folder); });
  // BrowseForFolder keeps "/" only for the root. "/data/out" is shown as "/data/out/", while "/"
  // is shown unchanged.
  if (!folder.endsWith('/')) {
    TrapStep(at, 106, [&] { output_folder_text_->setText(folder + "/"); });
  } else {
    TrapStep(at, 108, [&] { output_folder_text_->setText(folder); });
  }
}

void Form1::OnAddFilesClicked() {
  const char* at = kAddFilesLocation;
  QStringList chosen;
  TrapStep(at, 100, [&] { chosen = seams_.choose_files(this, kAddFilesTitle, kAddFilesFilter); });
  if (chosen.isEmpty()) return;
  // A single chosen path is listed as given. Several paths each go through NormalizePath first.
  if (chosen.size() == 1) {
    TrapStep(at, 104, [&] { AddFileToList(chosen.first()); });
    return;
  }
  for (const QString& path : chosen) {
    // Each path is trapped on its own, so one that fails still lets the rest be added.
    TrapStep(at, 106, [&] { AddFileToList(FromLocalPath(NormalizePath(LocalPath(path)))); });
  }
}

void Form1::OnAddFolderClicked() {
  const char* at = kAddAllLocation;
  QString extension;
  TrapStep(at, kAddAllStepAskExtension, [&] {
    // The prompt opens with the last extension saved, or "*" before any has been. An empty answer
    // ends the handler without saving.
    extension = seams_.ask_text(this, app_title_, kExtensionPrompt,
                                SettingsStore::Read(kExtensionKey, "*"));
  });
  if (extension.isEmpty()) return;
  TrapStep(at, kAddAllStepSaveExtension, [&] { SettingsStore::Save(kExtensionKey, extension); });

  QString folder;
  TrapStep(at, kAddAllStepPickFolder, [&] {
    folder =
        seams_.browse_for_folder(this, kFolderPickerTitle, SettingsStore::Read(kLastFolderKey, ""));
  });
  if (folder.isEmpty()) return;
  TrapStep(at, kAddAllStepSaveFolder, [&] { SettingsStore::Save(kLastFolderKey, folder); });

  // The lambda takes std::string copies, so the worker thread touches none of the window's
  // QStrings. FileManagerOrder is called inside it, on the worker's thread, the thread that then
  // uses the comparison.
  StartScan([folder = LocalPath(folder), extension = extension.toStdString()](
                ScanObserver* observer, Env* env) {
    return AddAllFilesInFolder(folder, extension, observer, env, FileManagerOrder());
  });
}

void Form1::OnFilesDropped(const QStringList& local_paths) {
  // Refused while a run or scan goes. The view itself also refuses drops while input is held off.
  if (IsRunning() || IsScanning() || local_paths.isEmpty()) return;
  std::vector<std::string> dropped;
  dropped.reserve(static_cast<size_t>(local_paths.size()));
  for (const QString& path : local_paths) dropped.push_back(LocalPath(path));
  // Telling a folder from a file already asks the file system, which may be
  // slow (a network mount): the whole drop goes to the worker.
  StartScan([dropped = std::move(dropped)](ScanObserver* observer, Env* env) {
    return DroppedPathsToAppend(dropped, observer, env, FileManagerOrder());
  });
}

void Form1::StartScan(std::function<IntakeResult(ScanObserver*, Env*)> scan) {
  if (IsRunning() || IsScanning()) return;
  // Input is held off before the worker starts, and released again if Start refuses.
  SetScanning(true);
  if (!scan_worker_->Start(std::move(scan))) SetScanning(false);
}

void Form1::SetScanning(bool scanning) {
  HoldOffInput(scanning);
  // During a scan, Start is disabled outright. During a run it becomes Stop instead.
  start_button_->setEnabled(!scanning);
  SetBusy(scanning);
}

void Form1::OnScanError(const QString& description, const QString& location, int step) {
  // The folder scan's own box is captioned with the application title.
  const QString caption = location == kFolderScanLocation ? app_title_ : kErrorBoxCaption;
  ShowWorkErrorBox(description, location, step, caption);
}

void Form1::OnScanFinished(const QStringList& paths) {
  // The whole result goes in as one insertion, before input is released and ScanFinished is
  // emitted.
  AddFileToList(paths);
  SetScanning(false);
  emit ScanFinished();
}

void Form1::OnStartClicked() {
  if (IsRunning()) {
    run_worker_->RequestStop();
    // Disabled so that one run gets one stop request. SetRunning re-enables the button when the
    // run ends.
    start_button_->setEnabled(false);
    return;
  }
  StartRun();
}

void Form1::StartRun() {
  // The last run's thread ends just after "Done." is closed.
  if (run_worker_->IsRunning()) return;
  RunOptions options = RunOptionsFromPanel(option_panel_->Values());
  // A run that cannot start says so before the window turns busy; the run
  // itself checks the same with the same helper.
  if (list_model_->Count() == 0) {
    RefuseRun(RunRefusal::kNoFiles);
    return;
  }
  // The output folder is checked only when results go to a folder of their own.
  if (options.output_mode == OutputMode::kFolder && !IsFolder(seams_.env, options.output_folder)) {
    RefuseRun(RunRefusal::kNoOutputFolder);
    return;
  }

  std::vector<std::string> inputs;
  inputs.reserve(static_cast<size_t>(list_model_->Count()));
  // The list is copied as local paths, so the worker never reads the model.
  for (int row = 0; row < list_model_->Count(); ++row) {
    inputs.push_back(LocalPath(list_model_->PathAt(row)));
  }
  // Spill files, should the budget run out, go beside the results.
  options.memory_budget = RunMemoryBudget();

  ResetProgress();
  // Running is set before Start, so the progress baseline is taken and input held off first. If
  // Start refuses, both are undone.
  SetRunning(true);
  if (!run_worker_->Start(std::move(inputs), std::move(options))) SetRunning(false);
}

void Form1::RefuseRun(RunRefusal why) {
  ShowPlainMessage(RefusalText(why));
  // A refused start also emits RunFinished, so listeners hear of it as they would of a run.
  emit RunFinished();
}

void Form1::HoldOffInput(bool hold) {
  // The frames' own enabled states come back with them.
  for (QWidget* control :
       {static_cast<QWidget*>(add_files_button_), static_cast<QWidget*>(add_folder_button_),
        static_cast<QWidget*>(clear_list_button_), static_cast<QWidget*>(load_samples_button_),
        static_cast<QWidget*>(options_frame_), static_cast<QWidget*>(separator_frame_),
        static_cast<QWidget*>(save_frame_)}) {
    control->setEnabled(!hold);
  }
  // The list view stays enabled and can still scroll and select. Drops are refused here, and list
  // edits through ListHeldOff.
  list_view_->SetDropsAccepted(!hold);
}

void Form1::SetRunning(bool running) {
  running_ = running;
  HoldOffInput(running);
  start_button_->setText(running ? kStopCaption : kStartCaption);
  // Enabled in both states, which undoes the disabling done by a stop request.
  start_button_->setEnabled(true);
  SetBusy(running);
  if (running) {
    // No run is going yet, so nothing holds the progress.
    shown_progress_version_ = run_worker_->LatestProgress().value_or(RunWorker::Progress{}).version;
    progress_timer_->start();
  } else {
    progress_timer_->stop();
  }
}

void Form1::ShowRunProgress() {
  // Timer ticks that arrive after the run ended are ignored.
  if (!IsRunning()) return;
  const std::optional<RunWorker::Progress> progress = run_worker_->LatestProgress();
  if (!progress || progress->version == shown_progress_version_) return;
  shown_progress_version_ = progress->version;
  progress_bar_->setValue(progress->value);
  progress_bar_->SetCaption(progress->text);
}

void Form1::ResetProgress() {
  progress_bar_->setValue(0);
  progress_bar_->SetCaption(kProgressBarIdleText);
}

void Form1::ShowWorkMessage(const QString& text) {
  // Counts the work boxes still waiting, nested ones included. closeEvent reads the count to learn
  // that a box's wait lies further down the stack.
  ++work_boxes_open_;
  quillmere::ShowPlainMessage(this, app_title_, text, BoxWait::kWindowMayClose);
  --work_boxes_open_;
}

void Form1::ShowWorkErrorBox(const QString& description, const QString& location, int step,
                             const QString& caption) {
  ++work_boxes_open_;
  quillmere::ShowErrorBox(this, description, location, step, caption, BoxWait::kWindowMayClose);
  --work_boxes_open_;
}

void Form1::OnRunMessage(const QString& text) {
  ShowRunProgress();
  ShowWorkMessage(text);
}

void Form1::OnRunDone(const QString& notes) {
  // The run's last steps: the window is idle again before its notes and
  // "Done." show.
  ResetProgress();
  // Running is cleared before the boxes. OnRunFinished then finds running_ false and leaves the
  // bar as it is.
  SetRunning(false);
  if (!notes.isEmpty()) ShowWorkMessage(notes);
  ShowWorkMessage(kDoneMessage);
}

void Form1::OnRunFinished(bool stopped, const QString& notes) {
  // A run that showed "Done." is already over for the window.
  if (running_) {
    SetRunning(false);
    ResetProgress();
    // A stopped run left files undone: the bar says so until the next run.
    if (stopped) progress_bar_->SetCaption(kProgressBarStoppedText);
  }
  if (!notes.isEmpty()) ShowWorkMessage(notes);
  emit RunFinished();
}

void Form1::closeEvent(QCloseEvent* event) {
  const bool scanning = scan_worker_->IsRunning();
  const bool running = run_worker_->IsRunning();
  // The work is told to stop before the window goes. A run stops between
  // two entities, which leaves every file whole; nothing of a scan cut
  // short is listed, and the list goes with the window anyway.
  if (scanning) scan_worker_->Abandon();
  if (running) run_worker_->Abandon();
  hide();
  if (work_boxes_open_ > 0) {
    // The work waits for the box open now, and this close came in through
    // that box's own wait, further down this thread's stack: waiting here
    // for the work would never end. The box goes with the window; once this
    // returns the work, told to stop, ends on its own, and the workers'
    // destruction waits for it.
    for (QMessageBox* box : findChildren<QMessageBox*>()) {
      // done() ends each open box's wait, so the waits further down the stack return once this
      // handler does.
      if (box->isVisible()) box->done(QMessageBox::Ok);
    }
    progress_timer_->stop();
  } else if (scanning || running) {
    // No box is waiting, so this thread can wait for both works to end. The window then leaves its
    // busy state.
    scan_worker_->AbandonAndWait();
    run_worker_->AbandonAndWait();
    if (scanning) SetScanning(false);
    if (running_) SetRunning(false);
  }
  event->accept();
}

}  // namespace quillmere
