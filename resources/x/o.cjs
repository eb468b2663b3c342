/* Quillmere's example skin: a Qt style sheet for the main window, in the
   colours of the application icon. Any style sheet may take its place. */
QPushButton {
  border: 1px solid #5d7590;
  border-radius: 3px;
  padding: 2px 8px;
  color: #24415f;
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fdfcf7, stop:1 #dfe6ee);
}
QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #f6e3b0); }
QPushButton:pressed { background: #f0c35a; }
QPushButton:disabled { color: #8a8f94; background: #eceff2; }
QGroupBox {
  border: 1px solid #8fa3b8;
  border-radius: 3px;
  margin-top: 8px;
}
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; color: #24415f; }
QGroupBox#Frame1 { border: none; margin-top: 0; }
QLineEdit { border: 1px solid #8fa3b8; border-radius: 2px; background: #fdfcf7; }
QLineEdit:disabled { background: #eceff2; }
QHeaderView::section { background: #dfe6ee; border: none; border-bottom: 1px solid #8fa3b8; padding: 2px 4px; }
QProgressBar { border: 1px solid #5d7590; border-radius: 3px; text-align: center; }
QProgressBar::chunk { background-color: #f0c35a; }
