print(_version_ + "\n");
print(_charsize_ + "\n");
print(_intsize_ + "\n");
print(_floatsize_ + "\n");
