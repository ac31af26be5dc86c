// messagedialog (to be written)
