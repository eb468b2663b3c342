// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/form1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <cmath>
#include <exception>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/processing_run.h"
#include "engine/textfile/path_helpers.h"
#include "ui/caption_progress_bar.h"
#include "ui/error_box.h"
#include "ui/file_list_model.h"
#include "ui/folder_picker.h"
#include "ui/intake_dialogs.h"
#include "ui/memory_budget.h"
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

constexpr int kProgressIntervalMs = 30;
constexpr const char* kStartCaption = "Start Removing";
constexpr const char* kStopCaption = "Stop";

// Window geometry is laid down in twips; 15 twips are one pixel at 96 dpi.
int Px(int twips) { return static_cast<int>(std::lround(twips / 15.0)); }
QRect TwipsRect(int left, int top, int width, int height) {
  return QRect(Px(left), Px(top), Px(width), Px(height));
}

QFont ArialBold(double points) {
  QFont font;
  font.setFamilies({"Arial", "Liberation Sans", "DejaVu Sans"});
  font.setPointSizeF(points);
  font.setBold(true);
  return font;
}

std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString FromLocalPath(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

// A stored check state the box can take: 0 or 1.
void SetCheckValue(QCheckBox* box, int value) {
  if (value != 0 && value != 1) throw StepError("Invalid property value");
  box->setChecked(value == 1);
}

template <typename T>
T* Make(QWidget* container, const char* name, const QRect& geometry) {
  auto* widget = new T(container);
  widget->setObjectName(name);
  widget->setGeometry(geometry);
  return widget;
}

}  // namespace

Form1::Form1(Form1Seams seams, QWidget* parent) : QWidget(parent), seams_(std::move(seams)) {
  if (seams_.program_folder.isEmpty()) seams_.program_folder = ProgramFolder();
  if (!seams_.draw_site_number) seams_.draw_site_number = DrawSiteNumber;
  if (!seams_.open_url) seams_.open_url = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  if (!seams_.browse_for_folder) seams_.browse_for_folder = BrowseForFolder;
  if (!seams_.choose_files) seams_.choose_files = ChooseFilesToAdd;
  if (!seams_.ask_text) seams_.ask_text = AskText;
  if (!seams_.physical_memory_bytes) seams_.physical_memory_bytes = PhysicalMemoryBytes;
  if (seams_.env == nullptr) seams_.env = Env::Default();
  if (!seams_.record_samples) {
    seams_.record_samples = [env = seams_.env](const QString& samples_folder) {
      RecordSampleFiles(samples_folder, env);
    };
  }

  setObjectName("Form1");
  setWindowTitle("Form1");
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(Px(8040), Px(9735));
  setFont(ArialBold(9));
  // The white design look, whole, whatever the desktop's colours: a skin
  // turns it to the system's colours instead.
  setPalette(DesignPalette());
  setAutoFillBackground(true);

  BuildControls();
  SetTabOrder();

  default_budget_mib_ = DefaultMemoryBudgetMiB(seams_.physical_memory_bytes());
  run_worker_ = new RunWorker(seams_.env, this);
  scan_worker_ = new ScanWorker(seams_.env, this);
  progress_timer_ = new QTimer(this);
  progress_timer_->setInterval(kProgressIntervalMs);
  ConnectHandlers();
  WatchPointerMoves();

  if (const QScreen* screen = this->screen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

Form1::~Form1() {
  delete scan_worker_;
  scan_worker_ = nullptr;
  delete run_worker_;
  run_worker_ = nullptr;
}

void Form1::BuildControls() {
  list_model_ = new FileListModel(this);
  ListView1 = Make<FileListView>(this, "ListView1", TwipsRect(120, 120, 7800, 2535));
  ListView1->setModel(list_model_);
  ListView1->setToolTip(kListHint);

  const QFont button_font = ArialBold(11.25);
  auto make_button = [&](QWidget* container, const char* name, const QRect& geometry,
                         const char* caption) {
    auto* button = Make<QPushButton>(container, name, geometry);
    button->setText(caption);
    button->setFont(button_font);
    return button;
  };
  PushButton1 = make_button(this, "PushButton1", TwipsRect(120, 2750, 3840, 405), "Add File(s)");
  PushButton3 = make_button(this, "PushButton3", TwipsRect(4080, 2750, 3840, 405),
                            "Add All File(s) In Folder");
  PushButton8 = make_button(this, "PushButton8", TwipsRect(120, 3260, 3840, 405), "Clear List");
  PushButton9 = make_button(this, "PushButton9", TwipsRect(4080, 3260, 3840, 405),
                            "Load Sample/Example Files");

  Frame4 = Make<QGroupBox>(this, "Frame4", TwipsRect(120, 3705, 7800, 1845));
  Frame4->setTitle("Seperation Option");
  Option1 = Make<QRadioButton>(Frame4, "Option1", TwipsRect(240, 300, 4815, 285));
  Option1->setText("Entities are separated by carriage returns (enters)");
  Option2 = Make<QRadioButton>(Frame4, "Option2", TwipsRect(240, 650, 3600, 285));
  Option2->setText("Entities are separated by tabs");
  Option3 = Make<QRadioButton>(Frame4, "Option3", TwipsRect(240, 1000, 2535, 285));
  Option3->setText("Entities are separated by:");
  Text2 = Make<QLineEdit>(Frame4, "Text2", TwipsRect(2760, 965, 1095, 345));
  Text2->setText("Text2");
  Label1 = Make<QLabel>(Frame4, "Label1", TwipsRect(3960, 1005, 990, 225));
  Label1->setText("character/s");
  Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Line1 = Make<QFrame>(Frame4, "Line1", QRect(Px(5040), Px(1110), Px(5415 - 5040), 1));
  Line1->setFrameShape(QFrame::HLine);
  Line1->setFrameShadow(QFrame::Plain);
  Check3 = Make<WrappingCheckBox>(Frame4, "Check3", TwipsRect(5520, 900, 2055, 465));
  Check3->setText("Ignore line breaks between separators");
  Option4 = Make<QRadioButton>(Frame4, "Option4", TwipsRect(240, 1350, 3600, 285));
  Option4->setText("Entities are separated by spaces");
  Option1->setChecked(true);

  Frame3 = Make<QGroupBox>(this, "Frame3", TwipsRect(120, 5610, 7800, 1095));
  Frame3->setTitle("Options");
  Check1 = Make<QCheckBox>(Frame3, "Check1", TwipsRect(240, 300, 7215, 285));
  Check1->setText("Ignore case when considering duplicates");
  Check2 = Make<QCheckBox>(Frame3, "Check2", TwipsRect(240, 650, 7215, 285));
  Check2->setText("Save removed duplicates to another file");

  Frame5 = Make<QGroupBox>(this, "Frame5", TwipsRect(120, 6770, 7800, 1815));
  Frame5->setTitle("Save Option");
  Option5 = Make<QRadioButton>(Frame5, "Option5", TwipsRect(240, 300, 3615, 255));
  Option5->setText("Save results to this folder:");
  Frame1 = Make<QGroupBox>(Frame5, "Frame1", TwipsRect(480, 510, 6840, 810));
  Text1 = Make<QLineEdit>(Frame1, "Text1", TwipsRect(240, 300, 5670, 345));
  PushButton4 = make_button(Frame1, "PushButton4", TwipsRect(6000, 300, 600, 345), "...");
  Option6 = Make<QRadioButton>(Frame5, "Option6", TwipsRect(240, 1395, 5895, 255));
  Option6->setText("Save results in folder of original file (overwrite)");
  Option5->setChecked(true);

  PushButton2 = make_button(this, "PushButton2", TwipsRect(120, 8700, 7800, 405), kStartCaption);
  ProgressBar1 = Make<CaptionProgressBar>(this, "ProgressBar1", TwipsRect(120, 9220, 7800, 405));
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setTextVisible(true);
  ProgressBar1->setAlignment(Qt::AlignCenter);
  ResetProgress();
}

void Form1::SetTabOrder() {
  const std::vector<QWidget*> order = {
      ListView1, ProgressBar1, PushButton1, PushButton3, PushButton2, PushButton8, PushButton9,
      Check1,    Check2,       Option1,     Option2,     Option3,     Text2,       Check3,
      Option4,   Option5,      Option6,     Text1,       PushButton4};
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
  connect(ListView1, &FileListView::DoubleClicked, this, &Form1::ListView1_DblClick);
  connect(ListView1, &FileListView::FilesDropped, this, &Form1::ListView1_OLEDragDrop);
  connect(PushButton1, &QPushButton::clicked, this, &Form1::PushButton1_Click);
  connect(PushButton3, &QPushButton::clicked, this, &Form1::PushButton3_Click);
  connect(PushButton2, &QPushButton::clicked, this, &Form1::PushButton2_Click);
  connect(PushButton4, &QPushButton::clicked, this, &Form1::PushButton4_Click);
  connect(PushButton8, &QPushButton::clicked, this, &Form1::PushButton8_Click);
  connect(PushButton9, &QPushButton::clicked, this, &Form1::PushButton9_Click);
  connect(ListView1, &FileListView::MouseDown, this, &Form1::ListView1_MouseDown);
  connect(ListView1, &FileListView::pressed, this, &Form1::ListView1_ItemClick);
  connect(ListView1, &FileListView::MouseMoved, this, &Form1::ListView1_MouseMove);
  connect(ListView1, &FileListView::MouseUp, this, &Form1::ListView1_MouseUp);
  for (QCheckBox* box : {Check1, Check2, Check3}) {
    connect(box, &QCheckBox::clicked, this, [this, box] { Check_Click(box); });
  }
  for (QRadioButton* option : {Option1, Option2, Option3, Option4}) {
    connect(option, &QRadioButton::clicked, this,
            [this, option] { SeparatorOption_Click(option); });
  }
  for (QRadioButton* option : {Option5, Option6}) {
    connect(option, &QRadioButton::clicked, this, &Form1::OutputOption_Click);
  }
  connect(Text1, &QLineEdit::textChanged, this, &Form1::Text1_Change);
  connect(Text2, &QLineEdit::textChanged, this, &Form1::Text2_Change);

  connect(progress_timer_, &QTimer::timeout, this, &Form1::ShowRunProgress);
  connect(run_worker_, &RunWorker::MessageRequested, this, &Form1::OnRunMessage);
  connect(run_worker_, &RunWorker::DoneRequested, this, &Form1::OnRunDone);
  connect(run_worker_, &RunWorker::ErrorReported, this,
          [this](const QString& description, const QString& location, int step) {
            ShowRunProgress();
            ShowErrorBox(description, location, step);
          });
  connect(run_worker_, &RunWorker::Finished, this, &Form1::OnRunFinished);
  connect(scan_worker_, &ScanWorker::ErrorReported, this, &Form1::OnScanError);
  connect(scan_worker_, &ScanWorker::Finished, this, &Form1::OnScanFinished);
}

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

void Form1::Form_Load() {
  const QString folder = seams_.program_folder;
  TrapStep(kFormLoadLocation, 100, [this] { ApplySkin(); });
  TrapStep(kFormLoadLocation, 102, [this] { setWindowTitle(kProductName); });
  TrapStep(kFormLoadLocation, 102, [this] {
    const QIcon icon(":/quillmere.ico");
    if (icon.isNull()) throw StepError("Invalid picture");
    setWindowIcon(icon);
  });
  TrapStep(kFormLoadLocation, 102, [this] { SetAppTitle(); });

  const QString cursor_file = folder + "/HAND-M.CUR";
  bool has_cursor = false;
  TrapStep(kFormLoadLocation, 104,
           [&] { has_cursor = FileExists(seams_.env, LocalPath(cursor_file)); });
  if (has_cursor) {
    TrapStep(kFormLoadLocation, 106, [&] { custom_pointer_ = LoadCursorFile(cursor_file); });
  }

  TrapStep(kFormLoadLocation, 108, [this] { OpenSiteAtRandom(); });
  TrapStep(kFormLoadLocation, 108, [&] {
    if (!SettingsStore::Read(kSnapshotKey, "").isEmpty()) return;
    if (seams_.record_samples) seams_.record_samples(folder + "/Samples");
  });
  TrapStep(kFormLoadLocation, 126, [this] { list_model_->AddColumn("File(s)"); });
  TrapStep(kFormLoadLocation, 128, [this] { ListView1->header()->resizeSection(0, Px(7000)); });
  RestoreOptions();
}

void Form1::ApplySkin() {
  const QString skin_file = seams_.program_folder + "/x/o.cjs";
  if (!FileExists(seams_.env, LocalPath(skin_file))) return;

  // The system's colours, whole: a fixed colour beside a theme's would be
  // light text on white, or dark on dark, under one theme or another.
  setPalette(QPalette());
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
  if (!skin.open(QIODevice::ReadOnly)) throw StepError("Path/File access error");
  setStyleSheet(QString::fromUtf8(skin.readAll()));
}

void Form1::SetAppTitle() { app_title_ = AppTitleFromProductName(kProductName); }

void Form1::OpenSiteAtRandom() {
  if (seams_.draw_site_number() != 7) return;
  const QUrl site = MakerSiteFromSetting(SettingsStore::Read(kMakerSiteAddressKey, ""));
  if (site.isValid()) seams_.open_url(site);
}

void Form1::RestoreOptions() {
  const char* at = kFormLoadLocation;
  auto read = [](const char* key, const char* fallback) {
    return SettingsStore::Read(key, fallback);
  };
  TrapStep(at, 130, [this] {
    // The desktop is asked for only when it is needed as the default.
    Text1->setText(SettingsStore::Contains("Text1") ? SettingsStore::Read("Text1", QString())
                                                    : GetDesktopFolder());
  });
  TrapStep(at, 132, [&] { Text2->setText(read("Text2", ";")); });
  TrapStep(at, 134, [&] { Option1->setChecked(BooleanFromSetting(read("Option1", "1"))); });
  TrapStep(at, 136, [&] { Option2->setChecked(BooleanFromSetting(read("Option2", "0"))); });
  TrapStep(at, 138, [&] { Option3->setChecked(BooleanFromSetting(read("Option3", "0"))); });
  TrapStep(at, 140, [&] { Option4->setChecked(BooleanFromSetting(read("Option4", "0"))); });
  TrapStep(at, 142, [&] { SetCheckValue(Check3, IntegerFromSetting(read("Check3", "0"))); });
  TrapStep(at, 144, [this] { Text2->setEnabled(Option3->isChecked()); });
  TrapStep(at, 150, [this] { Check3->setEnabled(!Option1->isChecked()); });
  TrapStep(at, 168, [&] { SetCheckValue(Check1, IntegerFromSetting(read("Check1", "0"))); });
  TrapStep(at, 170, [&] { SetCheckValue(Check2, IntegerFromSetting(read("Check2", "0"))); });
  TrapStep(at, 172, [&] { Option5->setChecked(BooleanFromSetting(read("Option5", "1"))); });
  TrapStep(at, 174, [&] { Option6->setChecked(BooleanFromSetting(read("Option6", "0"))); });
  TrapStep(at, 176, [this] { Frame1->setEnabled(Option5->isChecked()); });
}

void Form1::AddFileToList(const QString& path) { list_model_->Append(path); }

void Form1::AddFileToList(const QStringList& paths) { list_model_->Append(paths); }

int Form1::FileCount() const { return list_model_->Count(); }

QStringList Form1::Files() const { return list_model_->Paths(); }

void Form1::SetBusy(bool busy) { SetMousePointer(busy ? kPointerBusy : kPointerDefault); }

void Form1::WatchPointerMoves() {
  // The window's pointer shows over every control that sets none of its own,
  // so the progress bar, which lies next to a button, resets it as well:
  // otherwise the hand would stay over it. The controls inside the frames
  // pass their moves on to the frame.
  for (QWidget* control : std::initializer_list<QWidget*>{
           this, ProgressBar1, Frame1, Frame3, Frame4, Frame5, Text1, Text2, PushButton1,
           PushButton2, PushButton3, PushButton4, PushButton8, PushButton9}) {
    control->setMouseTracking(true);
    control->installEventFilter(this);
  }
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::MouseMove && event->type() != QEvent::Enter) {
    return QWidget::eventFilter(watched, event);
  }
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

void Form1::PointerReset() {
  if (mouse_pointer_ != kPointerBusy) SetMousePointer(kPointerDefault);
}

void Form1::HandPointer() {
  if (mouse_pointer_ != kPointerBusy) SetMousePointer(kPointerCustom);
}

void Form1::SetMousePointer(int value) {
  if (value == mouse_pointer_) return;
  mouse_pointer_ = value;
  ShowPointers();
}

void Form1::SetListMousePointer(int value) {
  list_pointer_ = value;
  ShowPointers();
}

void Form1::ShowPointers() {
  if (mouse_pointer_ == kPointerBusy) {
    setCursor(Qt::WaitCursor);
  } else if (mouse_pointer_ == kPointerCustom && custom_pointer_) {
    setCursor(*custom_pointer_);
  } else {
    // The custom pointer without a picture of its own looks like the default.
    unsetCursor();
  }
  // The busy pointer shows over the list too, whatever the list's own.
  QWidget* rows = ListView1->viewport();
  if (mouse_pointer_ != kPointerBusy && list_pointer_ == kPointerCustom && drag_pointer_) {
    rows->setCursor(*drag_pointer_);
  } else if (mouse_pointer_ != kPointerBusy && list_pointer_ == kPointerArrow) {
    rows->setCursor(Qt::ArrowCursor);
  } else {
    rows->unsetCursor();
  }
}

void Form1::ListView1_MouseDown() {
  ListMouseDown = true;
  // A press beside the entries brings no item click; the entry dragged by an
  // earlier press must not travel with this one.
  DraggedItem = QPersistentModelIndex();
}

void Form1::ListView1_ItemClick(const QModelIndex& entry) {
  (void)entry;
  const QString icon_file = seams_.program_folder + "/drag.ico";
  drag_pointer_.reset();
  if (FileExists(seams_.env, LocalPath(icon_file))) {
    // An unreadable image leaves the default pointer; the drag works the same.
    try {
      drag_pointer_ = LoadCursorFile(icon_file);
    } catch (const StepError&) {
      drag_pointer_.reset();
    }
  }
  SetListMousePointer(kPointerCustom);
  const QModelIndexList selected = ListView1->selectionModel()->selectedRows();
  DraggedItem = selected.isEmpty() ? QPersistentModelIndex() : QPersistentModelIndex(selected[0]);
}

void Form1::ListView1_MouseMove(const QPoint& at) {
  PointerReset();
  if (ListMouseDown) DragStep(at);
}

void Form1::ListView1_MouseUp() {
  ListMouseDown = false;
  SetListMousePointer(kPointerArrow);
}

void Form1::DragStep(const QPoint& at) {
  // A run works through the list as it was when it started, and a scan
  // appends to it: while either goes, the order shown must stay the order
  // worked on.
  if (IsRunning() || IsScanning()) return;
  HoverItem = ListView1->EntryAt(at);
  if (HoverItem.isValid() && DraggedItem.isValid()) {
    const int hover_row = HoverItem.row();
    const int dragged_row = DraggedItem.row();
    const QString dragged_text = list_model_->PathAt(dragged_row);
    if (dragged_text != list_model_->PathAt(hover_row)) {
      list_model_->SetPathAt(dragged_row, list_model_->PathAt(hover_row));
      list_model_->SetPathAt(hover_row, dragged_text);
      const QModelIndex hovered = list_model_->index(hover_row, 0);
      ListView1->selectionModel()->setCurrentIndex(
          hovered, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      DraggedItem = hovered;
      ScrollNearEdge(hover_row, at);
    }
  }
  HoverItem = QPersistentModelIndex();
}

void Form1::ScrollNearEdge(int row, const QPoint& at) {
  const int entry_height = ListView1->visualRect(list_model_->index(row, 0)).height();
  if (at.y() < entry_height) {
    if (row >= 1) ListView1->scrollTo(list_model_->index(row - 1, 0));
  } else if (at.y() >= ListView1->viewport()->height() - entry_height) {
    if (row + 1 < list_model_->Count()) ListView1->scrollTo(list_model_->index(row + 1, 0));
  }
}

bool Form1::ListContainsText(const QString& text) const {
  for (int row = 0; row < list_model_->Count(); ++row) {
    if (list_model_->PathAt(row) == text) return true;
  }
  return false;
}

void Form1::PushButton9_Click() {
  TrapStep(kPushButton9Location, 100, [this] { LoadSampleFiles(); });
}

void Form1::LoadSampleFiles() {
  for (const QString& path : RecordedSamplePaths()) {
    if (FileExists(seams_.env, LocalPath(path)) && !ListContainsText(path)) AddFileToList(path);
  }
  if (AskYesNo(this, app_title_, kOpenSamplesQuestion)) {
    // Whether a file manager opened is not for the program to judge.
    seams_.open_url(QUrl::fromLocalFile(seams_.program_folder + "/Samples/"));
  }
}

bool Form1::IsRunning() const { return running_; }

bool Form1::IsScanning() const { return scan_worker_ != nullptr && scan_worker_->IsRunning(); }

uint64_t Form1::RunMemoryBudget() const {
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

void Form1::ListView1_DblClick() {
  // A run reads the list by position: nothing may shift under it.
  if (IsBusy() || IsRunning() || IsScanning()) return;
  if (list_model_->Count() == 0) return;
  const QModelIndexList selected = ListView1->selectionModel()->selectedRows();
  if (selected.isEmpty()) return;
  list_model_->RemoveAt(selected.first().row());
}

void Form1::PushButton8_Click() {
  if (IsBusy() || IsRunning() || IsScanning()) return;
  list_model_->Clear();
}

void Form1::Check_Click(QCheckBox* box) {
  SettingsStore::Save(box->objectName(), CheckStateText(box->isChecked()));
}

void Form1::SeparatorOption_Click(QRadioButton* clicked) {
  for (QRadioButton* option : {Option1, Option2, Option3, Option4}) {
    SettingsStore::Save(option->objectName(), OptionStateText(option->isChecked()));
  }
  Text2->setEnabled(clicked == Option3);
  Check3->setEnabled(clicked != Option1);
}

void Form1::OutputOption_Click() {
  SettingsStore::Save("Option5", OptionStateText(Option5->isChecked()));
  SettingsStore::Save("Option6", OptionStateText(Option6->isChecked()));
  Frame1->setEnabled(Option5->isChecked());
}

void Form1::Text1_Change() { SettingsStore::Save("Text1", Text1->text()); }

void Form1::Text2_Change() { SettingsStore::Save("Text2", Text2->text()); }

void Form1::PushButton4_Click() {
  const char* at = kPushButton4Location;
  QString last;
  QString folder;
  TrapStep(at, 100, [&] {
    last = SettingsStore::Read("LastFolderDot", "");
    folder = seams_.browse_for_folder(this, kFolderPickerTitle, last);
  });
  if (folder.isEmpty()) return;
  TrapStep(at, 104, [&] { SettingsStore::Save("LastFolderDot", folder); });
  if (!folder.endsWith('/')) {
    TrapStep(at, 106, [&] { Text1->setText(folder + "/"); });
  } else {
    TrapStep(at, 108, [&] { Text1->setText(folder); });
  }
}

void Form1::PushButton1_Click() {
  const char* at = kPushButton1Location;
  QStringList chosen;
  TrapStep(at, 100, [&] { chosen = seams_.choose_files(this, kAddFilesTitle, kAddFilesFilter); });
  if (chosen.isEmpty()) return;
  if (chosen.size() == 1) {
    TrapStep(at, 104, [&] { AddFileToList(chosen.first()); });
    return;
  }
  for (const QString& path : chosen) {
    TrapStep(at, 106, [&] { AddFileToList(FromLocalPath(NormalizePath(LocalPath(path)))); });
  }
}

void Form1::PushButton3_Click() {
  const char* at = kAddAllLocation;
  QString extension;
  TrapStep(at, kAddAllStepAskExtension, [&] {
    extension =
        seams_.ask_text(this, app_title_, kExtensionPrompt, SettingsStore::Read("Extension", "*"));
  });
  if (extension.isEmpty()) return;
  TrapStep(at, kAddAllStepSaveExtension, [&] { SettingsStore::Save("Extension", extension); });

  QString folder;
  TrapStep(at, kAddAllStepPickFolder, [&] {
    folder =
        seams_.browse_for_folder(this, kFolderPickerTitle, SettingsStore::Read("LastFolder", ""));
  });
  if (folder.isEmpty()) return;
  TrapStep(at, kAddAllStepSaveFolder, [&] { SettingsStore::Save("LastFolder", folder); });

  StartScan([folder = LocalPath(folder), extension = extension.toStdString()](
                ScanObserver* observer, Env* env) {
    return AddAllFilesInFolder(folder, extension, observer, env);
  });
}

void Form1::ListView1_OLEDragDrop(const QStringList& local_paths) {
  if (IsRunning() || IsScanning() || local_paths.isEmpty()) return;
  std::vector<std::string> dropped;
  dropped.reserve(static_cast<size_t>(local_paths.size()));
  for (const QString& path : local_paths) dropped.push_back(LocalPath(path));
  // Telling a folder from a file already asks the file system, which may be
  // slow (a network mount): the whole drop goes to the worker.
  StartScan([dropped = std::move(dropped)](ScanObserver* observer, Env* env) {
    return DroppedPathsToAppend(dropped, observer, env);
  });
}

void Form1::StartScan(std::function<IntakeResult(ScanObserver*, Env*)> scan) {
  if (IsRunning() || IsScanning()) return;
  SetScanning(true);
  if (!scan_worker_->Start(std::move(scan))) SetScanning(false);
}

void Form1::SetScanning(bool scanning) {
  HoldOffInput(scanning);
  PushButton2->setEnabled(!scanning);
  SetBusy(scanning);
}

void Form1::OnScanError(const QString& description, const QString& location, int step) {
  // The folder scan's own box is captioned with the application title.
  const QString caption = location == kFolderScanLocation ? app_title_ : kErrorBoxCaption;
  quillmere::ShowErrorBox(this, description, location, step, caption);
}

void Form1::OnScanFinished(const QStringList& paths) {
  AddFileToList(paths);
  SetScanning(false);
  emit ScanFinished();
}

void Form1::PushButton2_Click() {
  if (IsRunning()) {
    run_worker_->RequestStop();
    PushButton2->setEnabled(false);
    return;
  }
  StartRun();
}

void Form1::StartRun() {
  // The last run's thread ends just after "Done." is closed.
  if (run_worker_->IsRunning()) return;
  // A run that cannot start says so before the window turns busy.
  if (list_model_->Count() == 0) {
    RefuseRun(RunRefusal::kNoFiles);
    return;
  }
  if (!Option6->isChecked() && !IsFolder(seams_.env, LocalPath(Text1->text()))) {
    RefuseRun(RunRefusal::kNoOutputFolder);
    return;
  }

  std::vector<std::string> inputs;
  inputs.reserve(static_cast<size_t>(list_model_->Count()));
  for (int row = 0; row < list_model_->Count(); ++row) {
    inputs.push_back(LocalPath(list_model_->PathAt(row)));
  }

  RunOptions options;
  if (Option2->isChecked()) {
    options.separator_mode = SeparatorMode::kTabs;
  } else if (Option3->isChecked()) {
    options.separator_mode = SeparatorMode::kCustom;
  } else if (Option4->isChecked()) {
    options.separator_mode = SeparatorMode::kSpaces;
  } else {
    options.separator_mode = SeparatorMode::kLines;
  }
  options.custom_separator = Text2->text().toStdString();
  options.ignore_line_breaks = Check3->isChecked();
  options.ignore_case = Check1->isChecked();
  options.save_removed = Check2->isChecked();
  if (Option6->isChecked()) {
    options.output_mode = OutputMode::kOverwrite;
  } else {
    options.output_mode = OutputMode::kFolder;
    options.output_folder = LocalPath(Text1->text());
  }
  // Spill files, should the budget run out, go beside the results.
  options.memory_budget = RunMemoryBudget();

  ResetProgress();
  SetRunning(true);
  if (!run_worker_->Start(std::move(inputs), std::move(options))) SetRunning(false);
}

void Form1::RefuseRun(RunRefusal why) {
  ShowPlainMessage(RefusalText(why));
  emit RunFinished();
}

void Form1::HoldOffInput(bool hold) {
  // The frames' own enabled states come back with them.
  for (QWidget* control : {static_cast<QWidget*>(PushButton1), static_cast<QWidget*>(PushButton3),
                           static_cast<QWidget*>(PushButton8), static_cast<QWidget*>(PushButton9),
                           static_cast<QWidget*>(Frame3), static_cast<QWidget*>(Frame4),
                           static_cast<QWidget*>(Frame5)}) {
    control->setEnabled(!hold);
  }
  ListView1->SetDropsAccepted(!hold);
}

void Form1::SetRunning(bool running) {
  running_ = running;
  HoldOffInput(running);
  PushButton2->setText(running ? kStopCaption : kStartCaption);
  PushButton2->setEnabled(true);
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
  if (!IsRunning()) return;
  const std::optional<RunWorker::Progress> progress = run_worker_->LatestProgress();
  if (!progress || progress->version == shown_progress_version_) return;
  shown_progress_version_ = progress->version;
  ProgressBar1->setValue(progress->value);
  ProgressBar1->SetCaption(progress->text);
}

void Form1::ResetProgress() {
  ProgressBar1->setValue(0);
  ProgressBar1->SetCaption(kProgressBarIdleText);
}

void Form1::OnRunMessage(const QString& text) {
  ShowRunProgress();
  ShowPlainMessage(text);
}

void Form1::OnRunDone() {
  // The run's last steps: the window is idle again before "Done." shows.
  ResetProgress();
  SetRunning(false);
  ShowPlainMessage(kDoneMessage);
}

void Form1::OnRunFinished(bool stopped) {
  // A run that showed "Done." is already over for the window.
  if (running_) {
    SetRunning(false);
    ResetProgress();
    // A stopped run left files undone: the bar says so until the next run.
    if (stopped) ProgressBar1->SetCaption(kProgressBarStoppedText);
  }
  emit RunFinished();
}

void Form1::closeEvent(QCloseEvent* event) {
  if (IsScanning()) {
    // Nothing of a scan cut short is listed, and the list goes with the
    // window anyway.
    hide();
    scan_worker_->AbandonAndWait();
    SetScanning(false);
  }
  if (run_worker_->IsRunning()) {
    // The window goes at once. The run stops between two entities, which
    // leaves every file whole; the program ends when it has.
    hide();
    run_worker_->AbandonAndWait();
    SetRunning(false);
  }
  event->accept();
}

}  // namespace quillmere
