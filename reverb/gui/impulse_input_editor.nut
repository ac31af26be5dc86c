// impulse_input_editor (to be written)
