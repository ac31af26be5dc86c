// dialogs (to be written)
