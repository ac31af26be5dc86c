// impulse_editor (to be written)
