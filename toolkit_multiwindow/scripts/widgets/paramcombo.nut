// paramcombo (to be written)
