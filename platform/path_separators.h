// Where a path's directory part ends differs: Windows also takes a
// backslash, and the colon after a drive letter, as ending one.
#ifndef VORINDAL_PLATFORM_PATH_SEPARATORS_H
#define VORINDAL_PLATFORM_PATH_SEPARATORS_H

// Whether `c` ends a directory part of a path here: '/' everywhere, and on
// Windows '\' and ':' too.
bool endsDirectoryPart(char c);

#endif  // VORINDAL_PLATFORM_PATH_SEPARATORS_H
