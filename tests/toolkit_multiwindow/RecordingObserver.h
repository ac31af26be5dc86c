#pragma once
// An observer for the framework tests: records every notification it receives (code and, for the
// parameter codes, the index) and answers with a configurable result.

#include "toolkit_multiwindow/PluginObserver.h"

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace halvo::test {

class RecordingObserver : public Toolkit::PluginObserver {
  public:
    struct Call {
        int what;
        int index; // the int32 behind data for codes 1, 2 and 256; -1 otherwise
        bool nullData;
    };

    bool notify(int what, void* data) override {
        const bool carriesIndex = what == Toolkit::ParameterEditChanged ||
                                  what == Toolkit::ParameterValueChanged ||
                                  what == Toolkit::ScriptNotification;
        {
            const std::lock_guard<std::mutex> guard(lock);
            calls.push_back(
                {what, carriesIndex && data != nullptr ? *static_cast<int*>(data) : -1, data == nullptr});
        }
        if (onNotify)
            return onNotify(what, data);
        return answer;
    }

    std::vector<Call> received() {
        const std::lock_guard<std::mutex> guard(lock);
        return calls;
    }

    int count(int what) {
        const std::lock_guard<std::mutex> guard(lock);
        int n = 0;
        for (const Call& call : calls)
            n += call.what == what ? 1 : 0;
        return n;
    }

    void clear() {
        const std::lock_guard<std::mutex> guard(lock);
        calls.clear();
    }

    bool answer = true;
    std::function<bool(int, void*)> onNotify;

  private:
    std::mutex lock;
    std::vector<Call> calls;
};

} // namespace halvo::test
