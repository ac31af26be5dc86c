// buttonrow (to be written)
