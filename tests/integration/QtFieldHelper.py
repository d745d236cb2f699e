#!/usr/bin/python3
# Another program for the accessibility tests, made with Qt 5: one window at
# the screen's top-left corner holding a line edit with the keyboard, filled
# with the text given after the log's name. It writes to the log "window <X id>"
# once its window is shown and "text <text>" whenever the text changes; what
# Qt says of its accessibility bridge ("qt.accessibility.atspi: …") goes to the
# log too.
import os
import sys

os.environ["QT_LOGGING_RULES"] = "qt.accessibility.atspi.debug=true"

from PyQt5.QtCore import QTimer
from PyQt5.QtWidgets import QApplication, QLineEdit, QVBoxLayout, QWidget

log = open(sys.argv[1], "a", buffering=1)
os.dup2(log.fileno(), 2)
application = QApplication(sys.argv[:1])
window = QWidget()
window.setWindowTitle("qt field helper")
window.move(0, 0)
field = QLineEdit(sys.argv[2] if len(sys.argv) > 2 else "")
field.setMinimumWidth(300)
QVBoxLayout(window).addWidget(field)
field.textChanged.connect(lambda text: log.write("text " + text + "\n"))
window.show()
field.setFocus()
QTimer.singleShot(0, lambda: log.write("window %d\n" % int(window.winId())))
sys.exit(application.exec_())
