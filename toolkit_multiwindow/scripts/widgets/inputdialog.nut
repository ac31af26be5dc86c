// inputdialog (to be written)
