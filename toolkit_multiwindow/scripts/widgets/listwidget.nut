// listwidget (to be written)
