#pragma once

// The file stream behind the io library's "file" class: a C FILE, owned or borrowed. Closing is
// idempotent, so a script's close() and the instance's release never close the same FILE twice.

#include "script/StdStream.h"

#include <cstdio>

namespace halvo::script {

class StdFile : public StdStream {
  public:
    StdFile(std::FILE* file, bool owns);
    ~StdFile() override;

    SQInteger read(void* buffer, SQInteger size) override;
    SQInteger write(const void* buffer, SQInteger size) override;
    bool seek(SQInteger offset, SQInteger origin) override;
    SQInteger tell() override;
    SQInteger len() override;
    bool eos() override;
    bool flush() override;
    bool isValid() const override { return file != nullptr; }

    void close();
    std::FILE* handle() const { return file; }

    static SQUserPointer typeTag();

  private:
    std::FILE* file;
    bool owns;
};

} // namespace halvo::script
