// Name arithmetic on Windows-style paths: folder and name parts, extensions, roots, the
// reduction of archive entry names to safe relative names, name validity and repair, and
// the wildcard matching behind file masks. Narrow names are walked with the lead-byte table
// (text.h) unless an operation says it looks at every byte; wide names unit by unit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zem {

inline bool IsPathSeparator(char c) {
    return c == '\\' || c == '/';
}
inline bool IsPathSeparatorW(char16_t c) {
    return c == u'\\' || c == u'/';
}

// Position where the name part begins: after the last separator, or after "X:" when there
// is no separator, otherwise the start.
const char* NameOf(const char* path);
const char16_t* NameOfW(const char16_t* path);
char* NameOf(char* path);
// Start of the last character; an empty string gives the string itself.
const char* LastCharOf(const char* path);
// The dot that starts the extension of the name part, or null.
const char* ExtensionOf(const char* path);
bool HasExtension(const char* path, const char* extension);
// The wide name alone is searched when it is present and not empty.
bool HasWildcards(const char* name, const char16_t* wideName);
bool HasWildcardsW(const char16_t* name);

// The folder part with its final separator, cut to capacity - 1 bytes.
void CopyPathOf(const char* path, char* output, size_t capacity);
// Removes the name part in place: "C:\dir\file" -> "C:\dir", "C:\file" -> "C:\", "\file" -> "\".
void CutToPath(char* path);
char* SlashesToBackslashes(char* path);
bool IsDriveLetterPath(const char* path);
// "d:\" for a drive path, "\\server\share\" for a network path, otherwise empty.
void RootOf(const char* path, char* output, size_t capacity);

// Reduces an entry name to one that cannot lead outside the folder it is appended to: drive
// prefixes, network prefixes ("\\server\share\", "\\?\", "\\.\"), leading separators and
// every parent reference with more of the name after it ("..", and components of dots and
// spaces such as ".. " that a file system may read as "..") are removed; a lone ".." gives
// the empty name, and a final "a\.." is kept, as it names the folder itself. Returns the
// position inside the input where the safe name begins. The copying forms also write it to
// output (which may be the input), cut on a character boundary to at most
// min(capacity, 1024) - 1 units.
[[nodiscard]] const char* SafeRelativeName(const char* name);
const char* SafeRelativeName(const char* name, char* output, size_t capacity);
[[nodiscard]] const char16_t* SafeRelativeNameW(const char16_t* name);
const char16_t* SafeRelativeNameW(const char16_t* name, char16_t* output, size_t capacity);

// True when one path component [begin, end) is one a file system may read as the parent
// folder: ".." itself, or at least two dots mixed with spaces (".. ", ". .", " .."), which
// some name normalisations trim to "..". Runs of dots alone other than ".." are ordinary
// names: "." and "..." are not parent references. Name reduction and the extraction's last
// check both decide by this.
bool IsParentReference(const char* begin, const char* end);
bool IsParentReferenceW(const char16_t* begin, const char16_t* end);

// True when one path component [begin, end) names a device that Windows opens instead of a
// file: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-COM9, LPT0-LPT9, COM/LPT followed by a
// superscript 1, 2 or 3, in any case, with any extension, trailing dots or spaces.
bool IsReservedDeviceName(const char* begin, const char* end);
bool IsReservedDeviceNameW(const char16_t* begin, const char16_t* end);
// True when any component of the path is such a device name (a\COM1\b, c:nul.txt).
// Opening the path would open the device: callers repair the name before they create it.
bool HasReservedDeviceName(const char* path);
bool HasReservedDeviceNameW(const char16_t* path);

// False for names the file system would refuse or misread: empty, a ':' after the second
// byte, characters below 0x20, any of ?*<>|", a space right before a separator, or a
// component that is a reserved device name.
[[nodiscard]] bool IsValidName(const char* name);
[[nodiscard]] bool IsValidNameW(const char16_t* name);
// Repairs in place what IsValidName rejects: the offending characters become '_' and a
// device-name component gets a leading '_' ("con.txt" -> "_con.txt"); when the buffer has
// no room left for that '_', the component's first character is replaced by it instead.
void ReplaceInvalidChars(char* name, size_t capacity);
void ReplaceInvalidCharsW(char16_t* name, size_t capacity);

// The same for the part of an output name below its destination folder, where a colon is
// refused (and repaired to '_') wherever it stands: ":s" there would name an alternate stream
// of the destination folder itself, which the whole-name rules above let pass.
[[nodiscard]] bool IsValidRelativeName(const char* name);
[[nodiscard]] bool IsValidRelativeNameW(const char16_t* name);
void ReplaceInvalidRelativeChars(char* name, size_t capacity);
void ReplaceInvalidRelativeCharsW(char16_t* name, size_t capacity);

// The system's single-character upper-casing in the ANSI code page (one per backend).
char UpperAnsiChar(char c);

// Wildcard match of a whole name ('*', '?', with the dot rules of file masks: "*.*" and
// "name.*" also select names without an extension, "*." only those without one).
[[nodiscard]] bool WildMatch(const char* pattern, const char* name);
// Selection of an entry name (reduced by SafeRelativeName) by a mask: a folder mask selects
// everything inside it, a mask's folder part restricts the folder, and names whose name
// part starts with "__zem_" are never selected by a wildcard.
[[nodiscard]] bool MatchMask(const char* mask, const char* name);

}  // namespace zem
