// The undo history: steps over two buffers taken back and done again byte for byte, the byte
// budget dropping the oldest steps, redo steps discarded by a new step, and the saved points
// that tell whether a buffer is back to what its file holds.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "viewer/edit_history.h"

namespace {

struct Buffers {
    std::vector<uint8_t> main = std::vector<uint8_t>(4096), external = std::vector<uint8_t>(512);
    Buffers() {
        for (size_t i = 0; i < main.size(); i++) main[i] = uint8_t(i * 7);
        for (size_t i = 0; i < external.size(); i++) external[i] = uint8_t(i * 3 + 1);
    }
    EditBuffers view() { return EditBuffers{{main.data(), external.data()}}; }
};

struct Write {
    EditBuffer buffer;
    uint32_t offset, length;
    uint8_t value;
};

// Records one edit as an import does: regions captured, bytes written, step finished.
void edit(EditHistory& history, Buffers& b, std::vector<Write> writes) {
    EditStep step;
    for (const Write& w : writes) edit_step_add(step, w.buffer, w.offset, w.length, b.view());
    for (const Write& w : writes) {
        uint8_t* data = w.buffer == EditBuffer::main_file ? b.main.data() : b.external.data();
        std::memset(data + w.offset, w.value, w.length);
    }
    ASSERT_TRUE(edit_step_finish(step, b.view()));
    history_record(history, std::move(step));
}

constexpr EditBuffer main_file = EditBuffer::main_file;
constexpr EditBuffer external = EditBuffer::external_palette;

}  // namespace

TEST(EditHistory, ThreeImportsTakenBackAndDoneAgainByteForByte) {
    Buffers b;
    const Buffers loaded = b;
    EditHistory h;
    EXPECT_FALSE(history_changed(h, main_file));
    // A 64x64 rgba16 texture, a ci8 texture with its generated palette overlapping it, and a
    // 16-colour palette written into the external palette.
    edit(h, b, {{main_file, 0x100, 2048, 0xAA}});
    edit(h, b, {{main_file, 0x700, 512, 0xBB}, {main_file, 0x200, 256, 0xCC}});
    edit(h, b, {{external, 0x20, 32, 0xDD}, {main_file, 0xF00, 8, 0xEE}});
    const Buffers final_state = b;
    EXPECT_TRUE(history_changed(h, main_file));
    EXPECT_TRUE(history_changed(h, external));

    for (int i = 0; i < 3; i++) EXPECT_TRUE(history_undo(h, b.view()));
    EXPECT_FALSE(history_undo(h, b.view())) << "nothing left to take back";
    EXPECT_EQ(b.main, loaded.main);
    EXPECT_EQ(b.external, loaded.external);
    EXPECT_FALSE(history_changed(h, main_file)) << "back at the loaded state";
    EXPECT_FALSE(history_changed(h, external));

    for (int i = 0; i < 3; i++) EXPECT_TRUE(history_redo(h, b.view()));
    EXPECT_FALSE(history_redo(h, b.view()));
    EXPECT_EQ(b.main, final_state.main);
    EXPECT_EQ(b.external, final_state.external);
}

TEST(EditHistory, SavedPointsFollowUndoAndSaving) {
    Buffers b;
    EditHistory h;
    edit(h, b, {{main_file, 0, 16, 1}});
    edit(h, b, {{external, 0, 16, 2}});
    history_mark_saved(h, main_file);  // "Save As..." after both
    EXPECT_FALSE(history_changed(h, main_file));
    ASSERT_TRUE(history_undo(h, b.view()));
    EXPECT_FALSE(history_changed(h, main_file)) << "the step taken back never touched the loaded file";
    EXPECT_FALSE(history_changed(h, external)) << "the external palette is back to its file";
    ASSERT_TRUE(history_undo(h, b.view()));
    EXPECT_TRUE(history_changed(h, main_file)) << "before the saved state";
    ASSERT_TRUE(history_redo(h, b.view()));
    EXPECT_FALSE(history_changed(h, main_file));

    // A new step after an undo discards the one that could be redone.
    edit(h, b, {{main_file, 32, 4, 3}});
    EXPECT_FALSE(history_can_redo(h));
    EXPECT_TRUE(history_changed(h, main_file));
    EXPECT_FALSE(history_changed(h, external)) << "its saved point survives: the discarded step was its only change";
    ASSERT_TRUE(history_undo(h, b.view()));
    EXPECT_FALSE(history_changed(h, main_file));
}

TEST(EditHistory, DiscardingTheSavedStateLeavesTheBufferChanged) {
    Buffers b;
    EditHistory h;
    edit(h, b, {{main_file, 0, 16, 1}});
    edit(h, b, {{main_file, 0, 16, 2}});
    history_mark_saved(h, main_file);
    ASSERT_TRUE(history_undo(h, b.view()));
    edit(h, b, {{main_file, 64, 16, 3}});  // the saved state can no longer be reached
    EXPECT_TRUE(history_changed(h, main_file));
    ASSERT_TRUE(history_undo(h, b.view()));
    EXPECT_TRUE(history_changed(h, main_file));
}

TEST(EditHistory, TheBudgetDropsTheOldestStepsFirst) {
    Buffers b;
    const Buffers loaded = b;
    EditHistory h;
    h.budget = 1000;  // before and after bytes together
    edit(h, b, {{main_file, 0, 200, 1}});     // 400 bytes
    edit(h, b, {{main_file, 200, 100, 2}});   // 200
    edit(h, b, {{main_file, 300, 150, 3}});   // 300: 900 in all
    EXPECT_EQ(h.steps.size(), 3u);
    EXPECT_EQ(h.bytes, 900u);
    edit(h, b, {{external, 0, 60, 4}});       // 120 more: the first step goes
    EXPECT_EQ(h.steps.size(), 3u);
    EXPECT_EQ(h.bytes, 620u);
    for (int i = 0; i < 3; i++) EXPECT_TRUE(history_undo(h, b.view()));
    EXPECT_FALSE(history_undo(h, b.view()));
    EXPECT_TRUE(std::equal(b.main.begin() + 200, b.main.end(), loaded.main.begin() + 200));
    EXPECT_EQ(b.main[0], 1) << "the dropped first step stays done";
    EXPECT_TRUE(history_changed(h, main_file)) << "its loaded state can no longer be reached";
    EXPECT_FALSE(history_changed(h, external));

    // A step larger than the whole budget is not kept: making room for it empties the history.
    edit(h, b, {{main_file, 1000, 600, 5}});
    EXPECT_TRUE(h.steps.empty());
    EXPECT_EQ(h.bytes, 0u);
    EXPECT_FALSE(history_undo(h, b.view()));
    EXPECT_TRUE(history_changed(h, main_file));
}

TEST(EditHistory, ClearingAndMissingBuffers) {
    Buffers b;
    EditHistory h;
    h.budget = 5000;
    edit(h, b, {{external, 0, 8, 9}, {main_file, 0, 8, 9}});
    EditBuffers without_external = b.view();
    without_external.data[int(external)] = nullptr;
    EXPECT_FALSE(history_undo(h, without_external)) << "a step into a closed palette is not half applied";
    EXPECT_EQ(b.main[0], 9);

    EditStep same;  // an edit that wrote the bytes already there records no change
    edit_step_add(same, main_file, 0, 8, b.view());
    EXPECT_FALSE(edit_step_finish(same, b.view()));

    // Closing the external palette: the step into it can no longer be taken back.
    history_replace_buffer(h, external);
    EXPECT_FALSE(history_can_undo(h));
    EXPECT_TRUE(history_changed(h, main_file)) << "the loaded file still differs from its file";
    EXPECT_FALSE(history_changed(h, external));
    EXPECT_EQ(h.budget, 5000u);

    // A step that touches only the loaded file survives a new external palette.
    edit(h, b, {{main_file, 16, 8, 7}});
    history_replace_buffer(h, external);
    EXPECT_TRUE(history_can_undo(h));

    history_clear(h);  // another file is loaded
    history_mark_saved(h, main_file);
    EXPECT_FALSE(history_can_undo(h));
    EXPECT_FALSE(history_changed(h, main_file)) << "a new file matches itself";
}
