"""A Qt line edit: python3 qt_line_edit.py 5|6 OUT (see reply_files.py)."""
import sys

sys.path.insert(0, __import__("os").path.dirname(__file__))
from reply_files import Replies

if sys.argv[1] == "5":
    from PyQt5 import QtCore, QtWidgets
else:
    from PyQt6 import QtCore, QtWidgets

replies = Replies(sys.argv[2])
app = QtWidgets.QApplication(sys.argv[:1])
edit = QtWidgets.QLineEdit()
edit.setWindowTitle("typing target qt%s" % sys.argv[1])
edit.resize(900, 60)


def entered():
    replies.text(edit.text())
    edit.clear()


def focus_changed(old, new):
    if new is edit:
        replies.ready()


edit.returnPressed.connect(entered)
app.focusChanged.connect(focus_changed)
edit.show()
edit.activateWindow()
if edit.hasFocus():
    replies.ready()
sys.exit(app.exec() if sys.argv[1] == "6" else app.exec_())
