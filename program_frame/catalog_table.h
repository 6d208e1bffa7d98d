// The table a catalog (po/LANG.po) becomes at build time (po_table.cmake).
#ifndef VORINDAL_PROGRAM_FRAME_CATALOG_TABLE_H
#define VORINDAL_PROGRAM_FRAME_CATALOG_TABLE_H

#include <cstddef>

struct CatalogEntry {
  const char* msgid;   // the English words, as the code gives them
  const char* msgstr;  // their translation, UTF-8
};

// po/ja.po: kJapaneseCatalogSize entries, then one of two null pointers.
extern const CatalogEntry kJapaneseCatalog[];
extern const std::size_t kJapaneseCatalogSize;

#endif  // VORINDAL_PROGRAM_FRAME_CATALOG_TABLE_H
