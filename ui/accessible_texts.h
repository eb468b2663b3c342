// SPDX-License-Identifier: GPL-3.0-or-later
// What the window's controls tell a screen reader: a name for each, where
// the caption alone says too little or the control has none, and a
// description of what it does. Controls with a caption that says enough keep
// it as their name.
#pragma once

namespace quillmere {

struct AccessibleText {
  const char* control;      // the control's object name
  const char* name;         // nullptr: the control's own caption
  const char* description;  // always given
};

inline constexpr AccessibleText kAccessibleTexts[] = {
    {"Form1", nullptr, "Removes duplicate entries from a list of text files."},
    {"ListView1", "File(s)",
     "The files to remove duplicates from, worked through from top to bottom. Alt+Up and "
     "Alt+Down move the selected file, Delete removes it; files and folders can be dropped here."},
    {"PushButton1", nullptr, "Chooses files to add to the list."},
    {"PushButton3", nullptr,
     "Asks for an extension and a folder, then adds every file with that extension in the "
     "folder and in all folders below it."},
    {"PushButton8", nullptr, "Removes every file from the list."},
    {"PushButton9", nullptr, "Adds the example files that come with the program to the list."},
    {"Frame4", nullptr, "How the text of a file is cut into entities."},
    {"Option1", nullptr, "Every line is an entity."},
    {"Option2", nullptr, "Every field between tabs is an entity."},
    {"Option3", nullptr,
     "Every field between the characters typed in the box beside is an entity."},
    {"Text2", "Separation character/s",
     "The characters that separate entities when \"Entities are separated by:\" is chosen."},
    {"Label1", nullptr, "Names the box before it: the separation characters."},
    {"Line1", "Rule", "A line between the separation characters and the option beside them."},
    {"Check3", nullptr, "Also cuts entities at the end of every line."},
    {"Option4", nullptr, "Every word between spaces is an entity."},
    {"Frame3", nullptr, "How duplicates are found and what is kept of them."},
    {"Check1", nullptr, "Entities that differ only in letter case count as duplicates."},
    {"Check2", nullptr,
     "Writes the removed entities of each file to a file of their own beside its result."},
    {"Frame5", nullptr, "Where the results are saved."},
    {"Option5", nullptr, "Results go into the folder typed below, under each file's own name."},
    {"Frame1", "Output folder", "The folder results are saved to, and a button to choose it."},
    {"Text1", "Output folder",
     "The folder results are saved to. A leading ~/ stands for the home folder."},
    {"PushButton4", "Choose output folder", "Opens a folder chooser for the output folder."},
    {"Option6", nullptr, "Each result replaces the file it came from."},
    {"PushButton2", nullptr,
     "Starts removing duplicates from the listed files; while a run goes, stops it."},
    // Its name is its caption (CaptionProgressBar).
    {"ProgressBar1", nullptr, "The file being processed and how far the run has come."},
};

}  // namespace quillmere
