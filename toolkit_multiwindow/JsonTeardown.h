#pragma once
// Takes a JSON tree apart without allocating, before its destructor runs. The library's destructor
// moves a container's members onto a vector of its own before it frees them (so that a deep tree
// does not recurse), and a destructor that finds no memory for that vector ends the process.
// Emptied from the leaves up, every container is empty when it goes, and nothing is moved. For
// trees read through BoundedJsonParser: the recursion here is no deeper than its limit.

namespace Toolkit {

template <typename Json> class JsonTeardown {
  public:
    explicit JsonTeardown(Json& tree) noexcept : tree(tree) {}
    ~JsonTeardown() { empty(tree); }

    JsonTeardown(const JsonTeardown&) = delete;
    JsonTeardown& operator=(const JsonTeardown&) = delete;

    static void empty(Json& value) noexcept {
        if (value.is_array()) {
            auto& members = value.template get_ref<typename Json::array_t&>();
            for (Json& member : members)
                empty(member);
            members.clear();
        } else if (value.is_object()) {
            auto& members = value.template get_ref<typename Json::object_t&>();
            for (auto& member : members)
                empty(member.second);
            members.clear();
        }
    }

  private:
    Json& tree;
};

} // namespace Toolkit
