#pragma once
// Steps of the editing commands that other code (benchmarks, books being
// switched) can run without the command's question.
class TMainForm;

// Deletes the entry at position as a confirmed Delete does: its notes file,
// the line, the count shown, the reselection, the buttons, the fields and the
// list's focus. Does nothing for a position outside the list.
void DeleteEntryAt(TMainForm &form, int position);
