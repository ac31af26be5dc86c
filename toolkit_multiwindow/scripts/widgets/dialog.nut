// dialog (to be written)
