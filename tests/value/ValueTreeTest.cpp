/*
 * Tests halvo::ValueTree, where several handles can point to one shared node and each handle keeps
 * its own set of listeners. A change made through any handle is sent to the listeners of every
 * handle of that node. TreeRecorder turns each callback into one line of text, so a test can
 * compare the exact order of events. Its optional action lets a test change handles, listeners or
 * children while a broadcast is running. The groups cover invalid trees, property changes and
 * stamps, what assignment does to listeners, adding and moving children, refusal of cycles,
 * re-entrant broadcasts, and parents that are destroyed before their children.
 */
#include "value/ValueTree.h"
#include "value/Value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace value_tree_test {

namespace {

using halvo::Value;
using halvo::ValueTree;
using halvo::ValueVariant;

// Because the move cannot throw, std::vector moves handles rather than copying them when it grows,
// and the growing-container tests rely on that.
static_assert(std::is_nothrow_move_constructible_v<ValueTree>);
static_assert(std::is_nothrow_move_assignable_v<ValueTree>);

// Records every callback as text; an optional action runs inside the callback.
struct TreeRecorder : ValueTree::Listener {
    // Each callback adds one line in call order, such as "property node.gain" or "removed c from p
    // at 0", and tests compare the whole vector.
    std::vector<std::string> events;
    // Runs after the event is stored and gets the same text; it is empty by default, so a plain
    // recorder only logs.
    std::function<void(const std::string&)> action;

    // The event is stored before the action runs, so an action that changes the tree further never
    // hides the event that triggered it.
    void record(std::string event) {
        events.push_back(event);
        // Called through a copy: the action may destroy this listener.
        if (auto act = action)
            act(event);
    }
    void valueTreePropertyChanged(ValueTree& tree, const std::string& name) override {
        // Only the type and the property name are logged, not the value, so a set with an equal
        // value can only be seen as a missing line.
        record("property " + tree.getType() + "." + name);
    }
    void valueTreeChildAdded(ValueTree& parent, ValueTree& child) override {
        record("added " + child.getType() + " to " + parent.getType());
    }
    // index is the child's position in the parent before it was taken out, as the 1 in
    // MovingAChildTellsTheOldParentFirst shows.
    void valueTreeChildRemoved(ValueTree& parent, ValueTree& child, std::int32_t index) override {
        record("removed " + child.getType() + " from " + parent.getType() + " at " + std::to_string(index));
    }
    // tree is the handle's new node; an invalid node has an empty type, which gives "redirected to
    // " with a trailing space.
    void valueTreeRedirected(ValueTree& tree) override { record("redirected to " + tree.getType()); }
};

using Events = std::vector<std::string>;

// Lists the children's types in index order, such as {"a", "b"}, so tests can check positions
// after inserts and moves.
std::vector<std::string> childTypes(const ValueTree& tree) {
    std::vector<std::string> types;
    for (std::int32_t i = 0; i < tree.getNumChildren(); ++i)
        types.push_back(tree.getChild(i).getType());
    return types;
}

// Passes only when call throws std::invalid_argument whose what() text equals text exactly; no
// exception is reported as a failure, and any other exception type escapes and fails the test.
template <typename Call> void expectInvalidArgument(Call&& call, const std::string& text) {
    try {
        call();
        ADD_FAILURE() << "no exception, expected \"" << text << "\"";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), text);
    }
}

// An empty type throws; any non-empty type gives a valid node with that type and no children.
TEST(ValueTree, ConstructionNeedsAType) {
    expectInvalidArgument([] { ValueTree tree(""); }, "Type cannot be empty");
    ValueTree tree("dataModel");
    EXPECT_TRUE(tree.isValid());
    EXPECT_EQ(tree.getType(), "dataModel");
    EXPECT_EQ(tree.getNumChildren(), 0);
}

// A default-made handle is invalid: every change is a no-op, every read gives an empty value or an
// invalid tree, and its listener hears nothing.
TEST(ValueTree, AnInvalidTreeDoesNothing) {
    ValueTree invalid;
    TreeRecorder recorder;
    invalid.addListener(&recorder);
    invalid.setProperty("", 1); // not even the empty name is reported
    invalid.setProperty("x", 1);
    invalid.removeProperty("x");
    invalid.addChild(ValueTree("child"), -1);
    invalid.removeChildAt(0);
    EXPECT_FALSE(invalid.isValid());
    EXPECT_EQ(invalid.getType(), "");
    EXPECT_EQ(invalid.getProperty("x"), ValueVariant());
    EXPECT_EQ(invalid.getNumChildren(), 0);
    EXPECT_FALSE(invalid.getChild(0).isValid());
    EXPECT_FALSE(invalid.getChildWithType("child").isValid());
    EXPECT_FALSE(invalid.createCopy().isValid());
    EXPECT_TRUE(recorder.events.empty());

    ValueTree("a").addChild(invalid, -1); // an invalid child is ignored
}

// Two handles of one node each carry one listener; a change through either handle reaches both
// once, and setting an equal value sends nothing.
TEST(ValueTree, SetPropertySendsOneCallbackPerListenerAndNoneForAnEqualValue) {
    ValueTree tree("node");
    ValueTree secondHandle(tree);
    TreeRecorder a;
    TreeRecorder b;
    tree.addListener(&a);
    secondHandle.addListener(&b);

    tree.setProperty("gain", 0.5);
    tree.setProperty("gain", 0.5);
    EXPECT_EQ(a.events, Events{"property node.gain"});
    EXPECT_EQ(b.events, Events{"property node.gain"});
    EXPECT_EQ(secondHandle.getProperty("gain"), ValueVariant(0.5));

    tree.setProperty("gain", 1); // another alternative is a change
    EXPECT_EQ(a.events.size(), 2u);
    // The empty name throws before anything changes, so the count stays at 2.
    expectInvalidArgument([&] { tree.setProperty("", 1); }, "Property name cannot be empty");
    EXPECT_EQ(a.events.size(), 2u);
}

// The stamp names one node with one set of properties: every change gives a new one, nothing else
// does, and no other node (a copy, a node made later) ever has one seen before.
TEST(ValueTree, ThePropertyStampChangesWithEveryPropertyChangeAndNamesOneNode) {
    // An invalid tree reports stamp 0, and isNew never counts 0 as new, so every valid node must
    // hold a non-zero stamp.
    EXPECT_EQ(ValueTree().getPropertyStamp(), 0u);
    ValueTree tree("node");
    ValueTree child("child");
    tree.addChild(child, -1);
    std::vector<std::uint64_t> seen{tree.getPropertyStamp(), child.getPropertyStamp()};
    // True only for a non-zero stamp not in seen; every stamp is recorded, so a later repeat of it
    // fails.
    const auto isNew = [&](std::uint64_t stamp) {
        const bool unseen = stamp != 0 && std::find(seen.begin(), seen.end(), stamp) == seen.end();
        seen.push_back(stamp);
        return unseen;
    };
    EXPECT_NE(seen[0], 0u);
    EXPECT_NE(seen[0], seen[1]);

    tree.setProperty("gain", 0.5);
    EXPECT_TRUE(isNew(tree.getPropertyStamp()));
    const std::uint64_t afterGain = tree.getPropertyStamp();
    tree.setProperty("gain", 0.5); // equal: no change
    tree.removeProperty("absent");
    EXPECT_EQ(tree.getPropertyStamp(), afterGain);
    child.setProperty("gain", 0.5); // a child's change is the child's
    EXPECT_EQ(tree.getPropertyStamp(), afterGain);
    EXPECT_TRUE(isNew(child.getPropertyStamp()));
    tree.setProperty("gain", 1); // another alternative
    EXPECT_TRUE(isNew(tree.getPropertyStamp()));
    tree.removeProperty("gain");
    EXPECT_TRUE(isNew(tree.getPropertyStamp()));
    // createCopy gives the copy and its copied child fresh stamps instead of taking over the
    // source's stamps.
    const ValueTree copy = tree.createCopy();
    EXPECT_TRUE(isNew(copy.getPropertyStamp()));
    EXPECT_TRUE(isNew(copy.getChild(0).getPropertyStamp()));
    EXPECT_TRUE(isNew(ValueTree("node").getPropertyStamp()));
}

// Registering one listener on two handles is not deduplicated, so one change produces two
// callbacks.
TEST(ValueTree, AListenerHeldByTwoHandlesOfOneNodeIsCalledTwice) {
    ValueTree tree("node");
    ValueTree other(tree);
    TreeRecorder recorder;
    tree.addListener(&recorder);
    other.addListener(&recorder);
    tree.setProperty("x", 1);
    EXPECT_EQ(recorder.events.size(), 2u);

    // Only the registration on other goes, so the next change adds one event (2 + 1 = 3); removing
    // nullptr changes nothing.
    other.removeListener(&recorder);
    other.removeListener(nullptr);
    tree.setProperty("x", 2);
    EXPECT_EQ(recorder.events.size(), 3u);
}

// Property callbacks go only to the listeners of the node that changed, never to its parent or its
// children.
TEST(ValueTree, ParentAndChildDoNotHearEachOthersProperties) {
    ValueTree parent("parent");
    ValueTree child("child");
    parent.addChild(child, -1);
    TreeRecorder parentListener;
    TreeRecorder childListener;
    parent.addListener(&parentListener);
    child.addListener(&childListener);
    child.setProperty("x", 1);
    parent.setProperty("y", 1);
    EXPECT_EQ(parentListener.events, Events{"property parent.y"});
    EXPECT_EQ(childListener.events, Events{"property child.x"});
}

// A copied handle shares the node but not the listeners, so each listener hears each change once,
// whichever handle makes it.
TEST(ValueTree, ACopiedHandleStartsWithoutListeners) {
    ValueTree tree("node");
    TreeRecorder original;
    tree.addListener(&original);
    ValueTree copy(tree);
    tree.setProperty("x", 1);
    EXPECT_EQ(original.events.size(), 1u);

    TreeRecorder copied;
    copy.addListener(&copied);
    copy.setProperty("x", 2);
    EXPECT_EQ(original.events.size(), 2u);
    EXPECT_EQ(copied.events.size(), 1u);
    // == compares which node the handles point to, and both point to the same node.
    EXPECT_TRUE(copy == tree);
}

// Assigning a handle another node moves its listeners there with one redirect callback; assigning
// the node it already holds sends nothing, and changes to the old node no longer reach them.
TEST(ValueTree, CopyAssignmentRedirectsTheListenersToTheNewNode) {
    ValueTree oldNode("old");
    ValueTree newNode("new");
    ValueTree handle(oldNode);
    TreeRecorder recorder;
    handle.addListener(&recorder);

    handle = newNode;
    EXPECT_EQ(recorder.events, Events{"redirected to new"});
    handle = newNode; // same node: nothing
    oldNode.setProperty("x", 1);
    newNode.setProperty("y", 1);
    EXPECT_EQ(recorder.events, (Events{"redirected to new", "property new.y"}));

    // Assigning an invalid tree still sends a redirect, after which newNode's changes are not
    // heard, so the count stays at 3.
    const ValueTree invalid;
    handle = invalid;
    EXPECT_EQ(recorder.events.back(), "redirected to ");
    newNode.setProperty("y", 2);
    EXPECT_EQ(recorder.events.size(), 3u);
}

// Move assignment replaces the target's listener set with the source's and sends no redirect; the
// source is left invalid.
TEST(ValueTree, MoveAssignmentTakesTheOtherHandlesListenersSilently) {
    ValueTree first("first");
    ValueTree second("second");
    ValueTree target(first);
    TreeRecorder targetListener;
    target.addListener(&targetListener);
    ValueTree source(second);
    TreeRecorder sourceListener;
    source.addListener(&sourceListener);

    target = std::move(source);
    first.setProperty("x", 1);
    second.setProperty("y", 1);
    EXPECT_TRUE(targetListener.events.empty()) << "dropped with the old listener set";
    EXPECT_EQ(sourceListener.events, Events{"property second.y"}) << "heard once, through the target";
    EXPECT_FALSE(source.isValid());
}

// -1, any other negative index, and any index at or past the child count all append; 0 and 1
// insert before that position. Each case starts from a fresh parent holding a and b.
TEST(ValueTree, AddChildInsertsAtTheGivenIndexOrAppends) {
    const struct Case {
        std::int32_t index;
        std::vector<std::string> expected;
    } cases[] = {
        {-1, {"a", "b", "new"}}, {0, {"new", "a", "b"}}, {1, {"a", "new", "b"}},
        {2, {"a", "b", "new"}},  {3, {"a", "b", "new"}}, {-7, {"a", "b", "new"}},
    };
    for (const auto& c : cases) {
        ValueTree parent("p");
        parent.addChild(ValueTree("a"), -1);
        parent.addChild(ValueTree("b"), -1);
        TreeRecorder recorder;
        parent.addListener(&recorder);
        parent.addChild(ValueTree("new"), c.index);
        EXPECT_EQ(childTypes(parent), c.expected) << "index " << c.index;
        EXPECT_EQ(recorder.events, Events{"added new to p"});
    }
}

// When the child already has a parent, the old parent's removal callback runs before the new
// parent's add callback; the shared log records the order across both listeners.
TEST(ValueTree, MovingAChildTellsTheOldParentFirst) {
    ValueTree oldParent("old");
    ValueTree newParent("new");
    ValueTree child("child");
    oldParent.addChild(ValueTree("first"), -1);
    oldParent.addChild(child, -1);
    Events log;
    TreeRecorder oldListener;
    TreeRecorder newListener;
    oldListener.action = newListener.action = [&](const std::string& event) { log.push_back(event); };
    oldParent.addListener(&oldListener);
    newParent.addListener(&newListener);

    newParent.addChild(child, -1);
    EXPECT_EQ(log, (Events{"removed child from old at 1", "added child to new"}));
    EXPECT_EQ(childTypes(oldParent), std::vector<std::string>{"first"});
    EXPECT_EQ(childTypes(newParent), std::vector<std::string>{"child"});
}

// Re-adding a child to its own parent first removes it, reporting its old index 0, and then
// appends it.
TEST(ValueTree, ReAddingAChildToItsParentMovesItToTheEnd) {
    ValueTree parent("p");
    ValueTree a("a");
    parent.addChild(a, -1);
    parent.addChild(ValueTree("b"), -1);
    TreeRecorder recorder;
    parent.addListener(&recorder);
    parent.addChild(a, -1);
    EXPECT_EQ(recorder.events, (Events{"removed a from p at 0", "added a to p"}));
    EXPECT_EQ(childTypes(parent), (std::vector<std::string>{"b", "a"}));
}

// Adding any ancestor to a descendant throws, sends no callbacks and changes nothing; adding a
// node to itself is silently ignored.
TEST(ValueTree, AnAncestorCannotBecomeAChild) {
    ValueTree root("root");
    ValueTree middle("middle");
    ValueTree leaf("leaf");
    root.addChild(middle, -1);
    middle.addChild(leaf, -1);
    TreeRecorder recorder;
    root.addListener(&recorder);
    middle.addListener(&recorder);

    expectInvalidArgument([&] { leaf.addChild(root, -1); }, "Cannot add a parent as a child");
    expectInvalidArgument([&] { leaf.addChild(middle, 0); }, "Cannot add a parent as a child");
    leaf.addChild(leaf, -1); // itself: nothing
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(childTypes(root), std::vector<std::string>{"middle"});
    EXPECT_EQ(childTypes(middle), std::vector<std::string>{"leaf"});
    EXPECT_EQ(leaf.getNumChildren(), 0);
}

// Only 0 <= index < child count removes a child, and the removal reports the old index.
TEST(ValueTree, RemoveChildAtIgnoresIndicesOutOfRange) {
    ValueTree parent("p");
    ValueTree child("c");
    parent.addChild(child, -1);
    TreeRecorder recorder;
    parent.addListener(&recorder);
    parent.removeChildAt(-1);
    parent.removeChildAt(1);
    EXPECT_TRUE(recorder.events.empty());
    parent.removeChildAt(0);
    EXPECT_EQ(recorder.events, Events{"removed c from p at 0"});

    // The removed child has no parent any more: adding it elsewhere tells nobody of a removal,
    // and the old parent may now become its child.
    ValueTree other("other");
    other.addChild(child, -1);
    EXPECT_EQ(recorder.events.size(), 1u);
    child.addChild(parent, -1);
    EXPECT_EQ(child.getNumChildren(), 1);
}

// A removal is reported only when the name exists; a new property set to the empty value is
// created silently, yet removing it afterwards is reported.
TEST(ValueTree, RemovePropertyTellsTheListenersOnlyForAnExistingProperty) {
    ValueTree tree("n");
    TreeRecorder recorder;
    tree.addListener(&recorder);
    tree.removeProperty("absent");
    tree.setProperty("empty", ValueVariant()); // created, holding the empty value: nothing sent
    EXPECT_TRUE(recorder.events.empty());
    tree.removeProperty("empty");
    EXPECT_EQ(recorder.events, Events{"property n.empty"});
    tree.setProperty("x", "text");
    tree.removeProperty("x");
    EXPECT_EQ(tree.getProperty("x"), ValueVariant());
    // Three events: the removal of "empty", the set of x and the removal of x.
    EXPECT_EQ(recorder.events.size(), 3u);
}

// Matching is by exact, case-sensitive type and returns the first match in child order; indices
// out of range give an invalid tree.
TEST(ValueTree, GetChildWithTypeFindsTheFirstMatch) {
    ValueTree parent("p");
    ValueTree first("tarrow");
    first.setProperty("n", 1);
    ValueTree second("tarrow");
    second.setProperty("n", 2);
    parent.addChild(ValueTree("other"), -1);
    parent.addChild(first, -1);
    parent.addChild(second, -1);
    EXPECT_TRUE(parent.getChildWithType("tarrow") == first);
    EXPECT_FALSE(parent.getChildWithType("Tarrow").isValid());
    EXPECT_FALSE(parent.getChild(3).isValid());
    EXPECT_FALSE(parent.getChild(-1).isValid());
}

// createCopy builds new nodes with the same types, properties and children; neither the copy nor
// its children share identity or listeners with the source.
TEST(ValueTree, CreateCopyIsDeepAndDetached) {
    ValueTree source("source");
    source.setProperty("gain", 2.5);
    ValueTree child("child");
    child.setProperty("list", ValueVariant::Array{1, "two"});
    source.addChild(child, -1);
    TreeRecorder sourceListener;
    source.addListener(&sourceListener);
    child.addListener(&sourceListener);

    ValueTree copy = source.createCopy();
    EXPECT_FALSE(copy == source);
    EXPECT_EQ(copy.getType(), "source");
    EXPECT_EQ(copy.getProperty("gain"), ValueVariant(2.5));
    ValueTree copiedChild = copy.getChild(0);
    EXPECT_FALSE(copiedChild == child);
    EXPECT_EQ(copiedChild.getProperty("list"), (ValueVariant(ValueVariant::Array{1, "two"})));

    copy.setProperty("gain", 3.0);
    copiedChild.setProperty("list", 0);
    EXPECT_TRUE(sourceListener.events.empty());
    EXPECT_EQ(source.getProperty("gain"), ValueVariant(2.5));

    // The copied child's parent is the copy.
    TreeRecorder copyListener;
    copy.addListener(&copyListener);
    expectInvalidArgument([&] { copiedChild.addChild(copy, -1); }, "Cannot add a parent as a child");
    // Moving copiedChild away reports a removal to the copy's listener, which shows the copy is
    // its parent; "source" is the copy's type.
    ValueTree("elsewhere").addChild(copiedChild, -1);
    EXPECT_EQ(copyListener.events, Events{"removed child from source at 0"});
}

// Forty handles of one node, each with its own recorder; as the vector grows the earlier handles
// move, and every listener must still hear the single change exactly once.
TEST(ValueTree, HandlesInAGrowingContainerKeepTheirListeners) {
    ValueTree node("n");
    std::vector<ValueTree> handles;
    std::vector<std::unique_ptr<TreeRecorder>> recorders;
    for (int i = 0; i < 40; ++i) {
        handles.emplace_back(node); // relocates the handles added before
        recorders.push_back(std::make_unique<TreeRecorder>());
        handles.back().addListener(recorders.back().get());
    }
    node.setProperty("x", 1);
    for (const auto& recorder : recorders)
        EXPECT_EQ(recorder->events.size(), 1u);
}

// Faults a broadcast must survive: a listener that destroys, moves or re-points handles or
// listeners that the broadcast has not reached yet. ASan reports any call on a dead object.

TEST(ValueTreeReentrancy, AListenerDestroyingAnotherHandleOfTheNodeSkipsIt) {
    // Whichever listener runs first destroys the other handle before the broadcast reaches it, so
    // exactly one of the two records the event.
    ValueTree node("n");
    std::unique_ptr<ValueTree> handles[2] = {std::make_unique<ValueTree>(node),
                                             std::make_unique<ValueTree>(node)};
    TreeRecorder recorders[2];
    for (int i = 0; i < 2; ++i) {
        recorders[i].action = [&handles, i](const std::string&) { handles[1 - i].reset(); };
        handles[i]->addListener(&recorders[i]);
    }
    node.setProperty("x", 1);
    EXPECT_EQ(recorders[0].events.size() + recorders[1].events.size(), 1u);
}

// The first listener called removes and destroys the other listener, so only one action runs.
TEST(ValueTreeReentrancy, AListenerRemovingAndDestroyingAnotherListenerSkipsIt) {
    ValueTree node("n");
    std::unique_ptr<TreeRecorder> recorders[2] = {std::make_unique<TreeRecorder>(),
                                                  std::make_unique<TreeRecorder>()};
    int calls = 0;
    for (int i = 0; i < 2; ++i) {
        recorders[i]->action = [&, i](const std::string&) {
            ++calls;
            node.removeListener(recorders[1 - i].get());
            recorders[1 - i].reset();
        };
        node.addListener(recorders[i].get());
    }
    node.setProperty("x", 1);
    EXPECT_EQ(calls, 1);
}

// The first listener reached re-points the other handle to elsewhere; the other then hears the
// redirect but not the n.x change, so the sum is 1.
TEST(ValueTreeReentrancy, AHandleRePointedDuringTheBroadcastIsNotCalledForTheOldNode) {
    ValueTree node("n");
    ValueTree elsewhere("elsewhere");
    ValueTree handles[2] = {ValueTree(node), ValueTree(node)};
    TreeRecorder recorders[2];
    for (int i = 0; i < 2; ++i) {
        recorders[i].action = [&, i](const std::string& event) {
            if (event == "property n.x")
                handles[1 - i] = elsewhere;
        };
        handles[i].addListener(&recorders[i]);
    }
    node.setProperty("x", 1);
    const auto heardChange = [](const TreeRecorder& r) {
        return std::count(r.events.begin(), r.events.end(), "property n.x");
    };
    EXPECT_EQ(heardChange(recorders[0]) + heardChange(recorders[1]), 1);
}

// The grower's action adds 16 handles, which moves the handle being called to if the vector
// reallocates. steadyHandle, outside the vector, must still hear the change once, and the grower
// hears the next change through its moved handle.
TEST(ValueTreeReentrancy, GrowingAContainerOfHandlesInsideABroadcastIsSafe) {
    ValueTree node("n");
    std::vector<ValueTree> handles;
    TreeRecorder grower;
    handles.emplace_back(node);
    grower.action = [&](const std::string&) {
        for (int i = 0; i < 16; ++i)
            handles.emplace_back(node); // relocates the handle being broadcast to
    };
    handles.front().addListener(&grower);
    ValueTree steadyHandle(node);
    TreeRecorder steady;
    steadyHandle.addListener(&steady);
    node.setProperty("x", 1);
    EXPECT_EQ(grower.events.size(), 1u);
    EXPECT_EQ(steady.events.size(), 1u);

    node.setProperty("x", 2);
    EXPECT_EQ(grower.events.size(), 2u) << "the relocated handle still listens";
}

// The first redirect listener destroys the handle, so the second listener is never called and the
// sum is 1.
TEST(ValueTreeReentrancy, AListenerDestroyingItsHandleDuringARedirectStopsTheRedirect) {
    ValueTree target("target");
    auto handle = std::make_unique<ValueTree>(ValueTree("start"));
    TreeRecorder recorders[2];
    for (auto& recorder : recorders) {
        recorder.action = [&](const std::string&) { handle.reset(); };
        handle->addListener(&recorder);
    }
    *handle = target;
    EXPECT_EQ(recorders[0].events.size() + recorders[1].events.size(), 1u);
}

// While the child is being removed from oldParent, the listener puts it into third; the add to
// target that was pending must then not happen, so the child ends up only in third.
TEST(ValueTreeReentrancy, AChildPlacedElsewhereDuringItsRemovalStaysThere) {
    ValueTree oldParent("old");
    ValueTree third("third");
    ValueTree target("target");
    ValueTree child("child");
    oldParent.addChild(child, -1);
    TreeRecorder recorder;
    recorder.action = [&](const std::string& event) {
        if (event.starts_with("removed"))
            third.addChild(child, -1);
    };
    oldParent.addListener(&recorder);
    target.addChild(child, -1);
    EXPECT_EQ(third.getNumChildren(), 1);
    EXPECT_EQ(target.getNumChildren(), 0) << "a child is never in two child lists";
    EXPECT_EQ(oldParent.getNumChildren(), 0);
}

// The listener destroys both the adding handle and the child handle during the call; the add has
// already happened, and the node lives on through watcher, which sees one child.
TEST(ValueTreeReentrancy, AListenerDestroyingTheHandleThatAddsTheChildIsSafe) {
    auto parent = std::make_unique<ValueTree>(ValueTree("p"));
    auto child = std::make_unique<ValueTree>(ValueTree("c"));
    ValueTree watcher(*parent);
    TreeRecorder recorder;
    recorder.action = [&](const std::string&) {
        parent.reset();
        child.reset();
    };
    watcher.addListener(&recorder);
    parent->addChild(*child, -1);
    EXPECT_EQ(recorder.events, Events{"added c to p"});
    EXPECT_EQ(watcher.getNumChildren(), 1);
}

// When a parent node is destroyed its children lose their parent, so adding child elsewhere
// reports no removal to the dead parent's listener.
TEST(ValueTreeLifetime, AChildOutlivingItsParentHasNoParent) {
    ValueTree child("child");
    TreeRecorder recorder;
    {
        ValueTree parent("parent");
        parent.addChild(child, -1);
        parent.addListener(&recorder);
    }
    ValueTree newParent("newParent");
    newParent.addChild(child, 0);
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(newParent.getNumChildren(), 1);

    // orphan's parent and grandparent are destroyed together; orphan may then take a new child
    // without the ancestor check reaching freed nodes.
    ValueTree orphan("orphan");
    {
        ValueTree grandParent("gp");
        ValueTree parent("p");
        grandParent.addChild(parent, -1);
        parent.addChild(orphan, -1);
    }
    ValueTree formerAncestor("gp2");
    orphan.addChild(formerAncestor, -1); // no stale ancestor chain is walked
    EXPECT_EQ(orphan.getNumChildren(), 1);
}

} // namespace

} // namespace value_tree_test
