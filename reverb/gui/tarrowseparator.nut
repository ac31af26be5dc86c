// tarrowseparator (to be written)
