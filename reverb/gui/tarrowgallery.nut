// tarrowgallery (to be written)
