#include "tools/scriptc/ScriptCompiler.h"

#include <iostream>

int main(int argc, char** argv) {
    halvo::tools::ScriptCompiler::Options options;
    if (!halvo::tools::ScriptCompiler::parseArguments(argc, argv, options, std::cerr))
        return 2;
    return halvo::tools::ScriptCompiler::run(options, std::cout, std::cerr);
}
