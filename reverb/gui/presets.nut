// presets (to be written)
