#include "tools/artrender/ArtRenderCommand.h"

#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    try {
        const halvo::tools::ArtRenderCommand command = halvo::tools::ArtRenderCommand::parse(arguments);
        if (command.help) {
            std::cout << halvo::tools::ArtRenderCommand::usage();
            return 0;
        }
        return command.run(std::cerr);
    } catch (const std::invalid_argument& error) {
        std::cerr << "halvo_artrender: " << error.what() << "\n" << halvo::tools::ArtRenderCommand::usage();
        return 2;
    }
}
