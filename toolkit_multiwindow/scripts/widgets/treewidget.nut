// treewidget (to be written)
