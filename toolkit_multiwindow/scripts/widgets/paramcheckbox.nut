// paramcheckbox (to be written)
