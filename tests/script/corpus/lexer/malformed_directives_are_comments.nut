# this is not a directive, only a comment
#pragma once
#line
print("after\n");
#
# 12 no file name here
#line 9
print("end\n");
