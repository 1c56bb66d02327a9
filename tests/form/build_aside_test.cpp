/*
 * Checks that BuildTreeAside leaves a form's tree as the same build run directly on it would, and
 * that a build which throws keeps its finished part and passes its error on. The work runs on a
 * second thread, and trees are compared as lines of text.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CT/form/browse_commands.h"
#include "fakes/fakes.h"

namespace {

// A work runner that runs each work on a thread of its own and counts them, as the window does.
struct ThreadWork : ct::LongWork {
  void Run(const std::function<void()>& work, ct::WorkProgress*) override {
    ++runs;
    // Joining before returning means the build is over when Run ends. An exception that escaped
    // `work` here would end the program, so it has to be caught inside `work`.
    std::thread(work).join();
  }
  int runs = 0;
};

struct Marked : ct::NodeData {
  explicit Marked(int v) : value(v) {}
  int value;
};

// The tree as text, one node a line: its depth in blanks, text, picture and data's value.
std::vector<std::string> Lines(const fakes::FakeTree& tree) {
  std::vector<std::string> out;
  tree.Walk([&](ct::TreeNode node, int depth) {
    // The cast gives null for a node without data or with another type, and the "#" part is then
    // left out. Picture 3 and value 1 on "a" at depth 2 read "  a 3 #1".
    const auto* data = dynamic_cast<const Marked*>(tree.Data(node));
    out.push_back(std::string(depth, ' ') + tree.Text(node) + " " +
                  std::to_string(tree.Image(node)) +
                  (data ? " #" + std::to_string(data->value) : ""));
  });
  return out;
}

TEST(BuildAsideTest, ABuildAsideGrowsTheTreeAsABuildOnItWould) {
  // Starts from a root that is already there, and adds "b" before "a" to give the sort something
  // to reorder.
  auto build = [](ct::TreeView& tree) {
    ct::TreeUpdate update(tree);
    const ct::TreeNode first = tree.FirstNode();
    const ct::TreeNode branch = tree.AddChild(first, "branch", nullptr);
    tree.AddChild(branch, "b", std::make_unique<Marked>(2));
    tree.SetImage(tree.AddChild(branch, "a", std::make_unique<Marked>(1)), 3);
    tree.SortChildren(branch);
    tree.SetImage(tree.AddRoot("root2"), 1);
    tree.AddChild(tree.AddRoot("root3"), "leaf", std::make_unique<Marked>(3));
  };
  fakes::FakeForm direct, aside;
  for (fakes::FakeForm* form : {&direct, &aside}) form->tree.AddRoot("old");
  build(direct.tree);
  ThreadWork work;
  ct::FormPorts ports{aside.list,   aside.tree, aside.progress, aside.dialogs,  aside.shell,
                      aside.window, work,       fakes::Disk(),  fakes::TagLib()};
  ct::BuildTreeAside(ports, build);
  EXPECT_EQ(work.runs, 1);
  EXPECT_EQ(Lines(aside.tree), Lines(direct.tree));
  EXPECT_EQ(aside.tree.updates_open(), 0);
  // Pins one line outright, since two trees that both stayed unbuilt would also compare equal.
  EXPECT_EQ(Lines(aside.tree).at(1), " branch -1");
}

TEST(BuildAsideTest, WhatAFailingBuildDidStaysAndItsErrorIsThrown) {
  fakes::FakeForm form;
  ThreadWork work;
  ct::FormPorts ports{form.list,   form.tree, form.progress, form.dialogs,   form.shell,
                      form.window, work,      fakes::Disk(), fakes::TagLib()};
  EXPECT_THROW(ct::BuildTreeAside(ports,
                                  [](ct::TreeView& tree) {
                                    ct::TreeUpdate update(tree);
                                    EXPECT_FALSE(tree.FirstNode()) << "the real tree is empty";
                                    const ct::TreeNode root = tree.AddRoot("made");
                                    EXPECT_EQ(tree.FirstNode(), root);
                                    // Thrown while `update` is open and on the worker thread, yet
                                    // expected on the calling one.
                                    throw std::runtime_error("part way");
                                  }),
               std::runtime_error);
  EXPECT_EQ(Lines(form.tree), (std::vector<std::string>{"made -1"}));
  EXPECT_EQ(form.tree.updates_open(), 0) << "the update ended too";
}

}  // namespace
