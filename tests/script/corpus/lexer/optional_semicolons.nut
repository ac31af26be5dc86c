var a = 1
var b = 2
print((a + b) + "\n")
var c = 3; var d = 4; print((c * d) + "\n")
