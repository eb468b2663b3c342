/* Quillmere's skin: a Qt style sheet applied to the main window. */
QPushButton {
  border: 1px solid #7a8da0;
  border-radius: 3px;
  padding: 2px 8px;
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fbfcfd, stop:1 #dde4eb);
}
QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #cfe0f0); }
QPushButton:pressed { background: #c3d3e3; }
QPushButton:disabled { color: #8a8f94; background: #eceff2; }
QGroupBox {
  border: 1px solid #9aa8b5;
  border-radius: 3px;
  margin-top: 8px;
}
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }
QGroupBox#Frame1 { border: none; margin-top: 0; }
QProgressBar { border: 1px solid #7a8da0; border-radius: 3px; text-align: center; }
QProgressBar::chunk { background-color: #8cc06a; }
