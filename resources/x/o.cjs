/* Quillmere's example skin: a Qt style sheet for the main window. Its own
   colours, those of the application icon, are on borders and accents only;
   text and the backgrounds behind text come from the desktop's palette, so
   that the skin reads the same under a light theme and a dark one. Any style
   sheet may take its place. */
QPushButton {
  border: 1px solid #5d7590;
  border-radius: 3px;
  padding: 2px 8px;
  background: palette(button);
}
QPushButton:hover { border: 2px solid #f0c35a; }
QPushButton:pressed { background: palette(mid); }
QGroupBox {
  border: 1px solid #8fa3b8;
  border-radius: 3px;
  margin-top: 8px;
}
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }
QGroupBox#Frame1 { border: none; margin-top: 0; }
QLineEdit { border: 1px solid #8fa3b8; border-radius: 2px; padding: 1px; }
QHeaderView::section {
  background: palette(button);
  border: none;
  border-bottom: 2px solid #f0c35a;
  padding: 2px 4px;
}
QProgressBar { border: 1px solid #5d7590; border-radius: 3px; text-align: center; }
QProgressBar::chunk { background-color: rgba(240, 195, 90, 120); }
