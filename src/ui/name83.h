// The 8.3 form of a file name (`nombre83`): 8 characters of name and 3 of extension, each padded with
// blanks, no dot, no terminator. The file list, the playlist and its file hold names so.
#pragma once

#include <string>
#include <vector>

const int NOMBRE83_LEN = 11;
// Unpacked: at most 8 + 1 + 3 characters and the terminator.
const int NOMBRE83_TEXT = 13;

// Packs a name: "." and ".." as themselves; otherwise up to 8 characters before the first "." form the
// name part (a longer name stops at its 9th character), and the extension part takes up to 3
// characters from where the name part stopped (after the dot) up to the next "." or the end.
void nombre83_pack(char* dest, const char* nombre);
// The name part up to its first blank, then "." and the extension up to its first blank when the
// extension does not start with a blank.
char* nombre83_unpack(char* dest, const char* n83);
// Upper-cases the ASCII letters of the 11 characters.
void nombre83_upper(char* n83);

// The upper-cased 8.3 forms of one directory's names, made unique as a case-blind file system makes
// its short names: where several names pack to the same form, each of them (in name order) becomes its
// first characters, "~" and a number from 1 (a number whose form another name already has is skipped);
// the other names keep their packed form. Each result is NOMBRE83_LEN characters, in `names`' order.
std::vector<std::string> nombre83_unique(const std::vector<std::string>& names);

// The 12 columns a list shows for an entry: "%.8s %.3s" of its form, or where the form has a numeric
// tail (it collided with another name) the end of its long name, which tells the two apart: the whole
// name when it fits, else "..." and its last 9 characters. Only a plain ASCII long name is shown so.
std::string nombre83_shown(const char* n83, const char* long_name);
