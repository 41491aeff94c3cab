// Attribute tree: groups, typed attributes, getters and the file object.
#include "ut_attribute.h"

#include <cstring>
#include <string>
#include <vector>

#include "gen_config.h"
#include "gen_conv.h"
#include "gen_host.h"
#include "gen_out.h"
#include "gen_select.h"
#include "gen_str.h"
#include "ut_file_parser.h"

namespace {

// Guards lookups and additions alike: a null or empty name never matches an entry or an indexed
// child, and the add functions refuse it.
bool validName(const char* name) { return name && *name; }

// The link is read before the node is freed, since it lives inside the node. A null chain is
// simply empty.
void freeStrChain(UTAttrStrNode* n) {
  while (n) {
    UTAttrStrNode* next = n->next;
    gen_hook_free(n->text);
    gen_hook_free(n);
    n = next;
  }
}

void freeIntChain(UTAttrInt32Node* n) {
  while (n) {
    UTAttrInt32Node* next = n->next;
    gen_hook_free(n);
    n = next;
  }
}

// calloc leaves next null, so a new node is a complete one-element chain and can be hung on the
// end of another as it is.
UTAttrStrNode* newStrNode(const char* text) {
  auto* n = static_cast<UTAttrStrNode*>(gen_hook_calloc(1, sizeof(UTAttrStrNode)));
  n->text = gen_strdup(text);
  return n;
}

UTAttrInt32Node* newIntNode(int32_t v) {
  auto* n = static_cast<UTAttrInt32Node*>(gen_hook_calloc(1, sizeof(UTAttrInt32Node)));
  n->value = v;
  return n;
}

// Copies an entry's value (texts and nodes are new).
void copyValue(UTAttribute* d, const UTAttribute* s) {
  // The old contents of d are overwritten without being freed, so d must be an entry fresh from
  // append or one whose value has already been released.
  d->type = s->type;
  d->tail = nullptr;
  switch (s->type) {
    case UT_ATTR_STR: d->value.text = gen_strdup(s->value.text); break;
    case UT_ATTR_INT32: d->value.int32 = s->value.int32; break;
    case UT_ATTR_INT64: d->value.int64 = s->value.int64; break;
    case UT_ATTR_STR_LIST: {
      d->value.strList = nullptr;
      // hook is the address of the pointer to fill next: first the list head, then the next field
      // of the newest node. The first node therefore needs no special case, and tail ends on the
      // last node, or stays null for an empty list.
      UTAttrStrNode** hook = &d->value.strList;
      for (const UTAttrStrNode* n = s->value.strList; n; n = n->next) {
        *hook = newStrNode(n->text);
        d->tail = *hook;
        hook = &(*hook)->next;
      }
      break;
    }
    case UT_ATTR_INT32_LIST: {
      d->value.int32List = nullptr;
      UTAttrInt32Node** hook = &d->value.int32List;
      for (const UTAttrInt32Node* n = s->value.int32List; n; n = n->next) {
        *hook = newIntNode(n->value);
        d->tail = *hook;
        hook = &(*hook)->next;
      }
      break;
    }
    default: d->value.int64 = s->value.int64; break;
  }
}

}  // namespace

// These words go into the warning that required prints. A value outside the enumeration gives an
// empty string, not null, so the result can be passed straight to a %s.
const char* UTAttributeGroup::typeName(int type) {
  switch (type) {
    case UT_ATTR_STR: return "str";
    case UT_ATTR_INT32: return "int32";
    case UT_ATTR_STR_LIST: return "str_list";
    case UT_ATTR_INT32_LIST: return "int32_list";
    case UT_ATTR_INT64: return "int64";
    default: return "";
  }
}

// A null name is stored as an empty string, so name_ can go to strcmp or be appended to a
// std::string elsewhere.
UTAttributeGroup::UTAttributeGroup(const char* name) : name_(gen_strdup(name ? name : "")) {}

// A group owns its entries and its whole subtree, which is deleted recursively. It does not unlink
// itself from a parent, so a child that is still linked must go through detachChild rather than be
// deleted directly.
UTAttributeGroup::~UTAttributeGroup() {
  gen_hook_free(name_);
  for (uint32_t i = 0; i < count_; ++i) {
    gen_hook_free(attrs_[i].name);
    freeValue(&attrs_[i]);
  }
  gen_hook_free(attrs_);
  UTAttributeGroup* c = first_;
  while (c) {
    // The sibling link is saved first because delete destroys the child that holds it.
    UTAttributeGroup* next = c->next_;
    delete c;
    c = next;
  }
}

// ---------------------------------------------------------------------------
// Tree

UTAttributeGroup* UTAttributeGroup::findChild(const char* name) {
  // Unnamed children are not in the index, so they can be reached only by walking the sibling
  // list.
  if (!validName(name)) return nullptr;
  auto* n = index_.find(UTString(name));
  return n ? n->elem.value : nullptr;
}

UTAttributeGroup* UTAttributeGroup::findChild(const char* a, const char* b) {
  // Each level is looked up in the result of the one before, so a missing intermediate group ends
  // the search with null.
  UTAttributeGroup* g = findChild(a);
  return g ? g->findChild(b) : nullptr;
}

UTAttributeGroup* UTAttributeGroup::findChild(const char* a, const char* b, const char* c) {
  UTAttributeGroup* g = findChild(a, b);
  return g ? g->findChild(c) : nullptr;
}

// Keeps two structures in step: the sibling list, which holds the children in order, and the name
// index, which holds one child per name. g must not be linked elsewhere, because its parent and
// next links are overwritten.
void UTAttributeGroup::linkChild(UTAttributeGroup* g) {
  g->parent_ = this;
  g->next_ = nullptr;
  if (last_)
    last_->next_ = g;
  else
    first_ = g;
  last_ = g;
  if (validName(g->name_)) {
    const UTString key(g->name_);
    // Several children may share a name. The index is pointed at the newest, so after adding "x"
    // twice findChild("x") gives the second, while both remain in the list.
    if (auto* n = index_.find(key))
      n->elem.value = g;
    else
      index_.insert(UTAttributeGroupIndexEntry{key, g});
  }
}

UTAttributeGroup* UTAttributeGroup::addChild(const char* name) {
  UTAttributeGroup* g = new UTAttributeGroup(name);
  linkChild(g);
  return g;
}

// Repeated calls with the same valid name give the same group. An empty or null name is never
// found, so each such call adds another unnamed child.
UTAttributeGroup* UTAttributeGroup::findOrAddChild(const char* name) {
  UTAttributeGroup* g = findChild(name);
  return g ? g : addChild(name);
}

// The replacement is a new, empty group at the end of the list; it does not take over the old
// child's position.
UTAttributeGroup* UTAttributeGroup::replaceChild(const char* name) {
  removeChild(name, true);
  return addChild(name);
}

// Unlinks a child and hands it back, so with destroy off the caller becomes its owner. After a
// successful destroy the answer is null, because the pointer would no longer be valid.
UTAttributeGroup* UTAttributeGroup::detachChild(UTAttributeGroup* child, bool destroy) {
  if (!child) return nullptr;
  UTAttributeGroup* prev = nullptr;
  UTAttributeGroup* c = first_;
  // The list is singly linked, so it is walked from the front to find the predecessor whose link
  // has to change.
  while (c && c != child) {
    prev = c;
    c = c->next_;
  }
  if (c) {
    if (prev)
      prev->next_ = c->next_;
    else
      first_ = c->next_;
    // When the last child goes, last_ falls back to its predecessor, or to null if it was the only
    // one. Otherwise linkChild would later append to a group that is no longer in the list.
    if (last_ == c) last_ = prev;
    c->next_ = nullptr;
    c->parent_ = nullptr;
  }
  if (validName(child->name_)) index_.erase(UTString(child->name_));
  if (c && destroy) {
    delete c;
    return nullptr;
  }
  return child;
}

// The detached pointer is not passed on, so a caller that turns destroy off must already hold the
// child in order to keep it. A name that is not found does nothing, since detachChild accepts
// null.
void UTAttributeGroup::removeChild(const char* name, bool destroy) {
  detachChild(findChild(name), destroy);
}

int UTAttributeGroup::childCount(bool skipHidden) const {
  int n = 0;
  for (const UTAttributeGroup* c = first_; c; c = c->next_)
    if (!skipHidden || !c->hidden_) ++n;
  return n;
}

// Together with nextSibling this walks the children. Both must be given the same skipHidden value
// to visit the set that childCount counts.
UTAttributeGroup* UTAttributeGroup::firstChild(bool skipHidden) const {
  UTAttributeGroup* c = first_;
  while (c && skipHidden && c->hidden_) c = c->next_;
  return c;
}

UTAttributeGroup* UTAttributeGroup::nextSibling(bool skipHidden) const {
  UTAttributeGroup* c = next_;
  while (c && skipHidden && c->hidden_) c = c->next_;
  return c;
}

// Builds the dotted path from the top group down to this one. The result is a heap string the
// caller must free with gen_hook_free, as required does.
char* UTAttributeGroup::fullName(bool withFile) const {
  std::vector<const UTAttributeGroup*> path;
  // The walk collects this group first and the top last, so path has at least one element and the
  // loop below runs backwards to print from the top.
  for (const UTAttributeGroup* g = this; g; g = g->parent_) path.push_back(g);
  const UTAttributeGroup* top = path.back();
  std::string s;
  for (size_t i = path.size(); i-- > 0;) {
    const UTAttributeGroup* g = path[i];
    if (g == top) {
      if (!g->fileRoot_) s += g->name_;
    } else {
      // No dot is written after a file root because its own name is left out: file root, a, b
      // gives "a.b". Under an ordinary top group t the same path gives "t.a.b".
      if (!g->parent_->fileRoot_) s += '.';
      s += g->name_;
    }
  }
  // fileRoot_ is set by the UTAttributeFile constructor, and that is what makes the downcast
  // valid. The file name is added only when exactly one file was read, as in "f:a.b"; with
  // several, the group's origin would be ambiguous.
  if (withFile && top->fileRoot_) {
    const UTStringList* files = static_cast<const UTAttributeFile*>(top)->filesRead();
    if (files->count == 1) s = std::string(files->head->value.c_str()) + ":" + s;
  }
  return gen_strdup(s.c_str());
}

// Appends without looking for existing names, so duplicates and their order survive. The source
// must be another group: append grows count_ and may move attrs_, which would break both the loop
// bound and the pointer s.
void UTAttributeGroup::copyEntriesFrom(const UTAttributeGroup* source) {
  for (uint32_t i = 0; i < source->count_; ++i) {
    const UTAttribute* s = &source->attrs_[i];
    UTAttribute* d = append(s->name, s->type);
    copyValue(d, s);
  }
}

// A detached copy: entries copied as they are, children deep.  Building the
// copy apart before linking it in means a group may be copied into itself
// or into one of its own descendants.
UTAttributeGroup* UTAttributeGroup::deepCopy(const UTAttributeGroup* source,
                                             const char* name) {
  UTAttributeGroup* g = new UTAttributeGroup(name);
  g->copyEntriesFrom(source);
  for (const UTAttributeGroup* c = source->first_; c; c = c->next_)
    g->linkChild(deepCopy(c, c->name_));
  return g;
}

// The new child is built completely before linkChild changes this group's list. A shallow copy
// takes the entries but not the source's children. A null newName keeps the source's name.
UTAttributeGroup* UTAttributeGroup::copyChild(const UTAttributeGroup* source, bool deep,
                                              const char* newName) {
  if (!source) return nullptr;
  const char* name = newName ? newName : source->name_;
  UTAttributeGroup* g;
  if (deep) {
    g = deepCopy(source, name);
  } else {
    g = new UTAttributeGroup(name);
    g->copyEntriesFrom(source);
  }
  linkChild(g);
  return g;
}

// The result has no parent and belongs to the caller. Its own entries go through the setters, so
// duplicate names collapse to the last value: a=1 followed by a=2 becomes one entry a=2, whereas a
// group copied by copyEntriesFrom keeps both.
UTAttributeGroup* UTAttributeGroup::clone() const {
  UTAttributeGroup* g = new UTAttributeGroup(name_);
  g->hidden_ = hidden_;
  g->mergeAttributes(this, true);
  for (const UTAttributeGroup* c = first_; c; c = c->next_) g->copyChild(c, true, nullptr);
  return g;
}

// Merges entries only; child groups are not touched. The self check matters because the setters
// free and rebuild the very values being read.
void UTAttributeGroup::mergeAttributes(const UTAttributeGroup* source, bool overwrite) {
  if (!source || source == this) return;
  for (uint32_t i = 0; i < source->count_; ++i) {
    const UTAttribute* s = &source->attrs_[i];
    // With overwrite off, an existing name keeps its value even when the source holds it with
    // another type.
    if (!overwrite && hasAttribute(s->name)) continue;
    switch (s->type) {
      case UT_ATTR_STR: setString(s->name, s->value.text); break;
      case UT_ATTR_INT32: setInt32(s->name, s->value.int32); break;
      case UT_ATTR_INT64: setInt64(s->name, s->value.int64); break;
      case UT_ATTR_STR_LIST: setStrListFrom(s->name, s->value.strList); break;
      case UT_ATTR_INT32_LIST: setInt32ListFrom(s->name, s->value.int32List); break;
      default: break;
    }
  }
}

namespace {

// The sort works on these records rather than on the list itself. The key pointers are borrowed
// from the children's entries and names, so no entry may change until the sort is done.
struct SortRecord {
  UTAttributeGroup* child;
  const char* k[3];
};

struct SortContext {
  bool ignoreCase;
};

// Orders two keys, either of which may be null. Two nulls are equal, and a child without the key
// sorts behind those that have it.
int compareKey(const char* a, const char* b, bool ignoreCase) {
  if (!a || !b) return a ? -1 : (b ? 1 : 0);  // null after any text
  if (ignoreCase) return gen_strcasecmp_null(a, b);
  const int c = strcmp(a, b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The first key that differs decides. Unused slots are null in both records and so compare equal,
// which lets one comparison serve one, two or three keys.
int compareRecords(void* ctx, const void* x, const void* y) {
  const bool ignoreCase = static_cast<SortContext*>(ctx)->ignoreCase;
  const auto* a = static_cast<const SortRecord*>(x);
  const auto* b = static_cast<const SortRecord*>(y);
  for (int i = 0; i < 3; ++i)
    if (int c = compareKey(a->k[i], b->k[i], ignoreCase)) return c;
  return 0;
}

// The element size is ignored because the array holds only SortRecord, and a plain structure copy
// moves the child together with its keys.
void swapRecords(void* a, void* b, size_t) {
  SortRecord t = *static_cast<SortRecord*>(a);
  *static_cast<SortRecord*>(a) = *static_cast<SortRecord*>(b);
  *static_cast<SortRecord*>(b) = t;
}

}  // namespace

// Sorts by the attributes key1 and key2, then by group name; key2 counts only when key1 is given.
// Only the sibling links are rewritten: parents and the name index stay valid because the same
// children remain.
void UTAttributeGroup::sortChildren(const char* key1, const char* key2, bool ignoreCase,
                                    bool fallBack) {
  // Hidden children are counted and sorted too. The early return also guarantees that front and
  // back below have a record to refer to.
  const int n = childCount(false);
  if (n < 2) return;
  std::vector<SortRecord> records;
  records.reserve(static_cast<size_t>(n));
  for (UTAttributeGroup* c = first_; c; c = c->next_) {
    SortRecord r{c, {nullptr, nullptr, nullptr}};
    if (key1 && key2) {
      r.k[0] = c->getOptionalString(key1, nullptr);
      r.k[1] = c->getOptionalString(key2, nullptr);
      r.k[2] = c->name_;
    } else if (key1) {
      r.k[0] = c->getOptionalString(key1, nullptr);
      r.k[1] = c->name_;
    } else {
      r.k[0] = c->name_;
    }
    // A child without key1 borrows its next key instead of going to the end. Sorting by key1
    // alone, with child a holding "m" and child b lacking the key, gives a, b normally, but b, a
    // with fallBack, because "b" is less than "m".
    if (key1 && fallBack && !r.k[0]) r.k[0] = r.k[1];
    records.push_back(r);
  }
  SortContext ctx{ignoreCase};
  gen_qsort(&ctx, records.data(), records.size(), sizeof(SortRecord), compareRecords,
            swapRecords);
  first_ = records.front().child;
  // Relinks the list in record order. The last child's next link still has its value from before
  // the sort, so it is cleared separately below; otherwise the list could form a loop.
  for (size_t i = 0; i + 1 < records.size(); ++i)
    records[i].child->next_ = records[i + 1].child;
  last_ = records.back().child;
  last_->next_ = nullptr;
}

// Moves matching children in front one at a time, so their order is reversed: a, x1, b, x2 becomes
// x2, x1, a, b. The first child is not examined, as it has no predecessor and is already in front.
void UTAttributeGroup::moveChildrenToFront(const char* name) {
  if (!first_ || !name) return;
  UTAttributeGroup* prev = first_;
  UTAttributeGroup* c = first_->next_;
  while (c) {
    if (strcmp(c->name_, name) == 0) {
      prev->next_ = c->next_;
      if (last_ == c) last_ = prev;
      c->next_ = first_;
      first_ = c;
      // prev stays where it is after a move, since its new successor has not been examined yet.
      c = prev->next_;
    } else {
      prev = c;
      c = c->next_;
    }
  }
}

// ---------------------------------------------------------------------------
// Attribute entries

UTAttribute* UTAttributeGroup::find(const char* name) const {
  if (!validName(name)) return nullptr;
  for (uint32_t i = 0; i < count_; ++i)
    if (strcmp(attrs_[i].name, name) == 0) return &attrs_[i];
  return nullptr;
}

const UTAttribute* UTAttributeGroup::findAttribute(const char* name) const {
  return find(name);
}

const UTAttribute* UTAttributeGroup::nextAttribute(const UTAttribute* e) const {
  // Rejects pointers before the array and ends at the last entry. Since the entries lie side by
  // side, stepping is plain pointer arithmetic, and removing entries during a walk shifts what e
  // points to.
  if (!e || e < attrs_ || e + 1 >= attrs_ + count_) return nullptr;
  return e + 1;
}

// May move the whole array, so any UTAttribute pointer obtained earlier must be treated as invalid
// afterwards. Neither checks the name nor looks for duplicates; the add functions do the former.
UTAttribute* UTAttributeGroup::append(const char* name, UTAttributeType type) {
  if (count_ == capacity_) {
    // Geometric growth keeps a long run of additions linear.
    const uint32_t cap = capacity_ ? capacity_ * 2 : 4;
    attrs_ = static_cast<UTAttribute*>(gen_reallocarray(attrs_, cap, sizeof(UTAttribute)));
    capacity_ = cap;
  }
  UTAttribute* e = &attrs_[count_++];
  // Fresh array space is not cleared by the reallocation. Zeroing makes value and tail null, so an
  // entry is valid to free or extend even before its value is set.
  memset(e, 0, sizeof *e);
  e->type = type;
  e->name = gen_strdup(name);
  return e;
}

// Releases what the current type owns, so it must run before type is changed. It leaves name and
// type alone, and the zeroed value and tail keep freed memory from being reached again.
void UTAttributeGroup::freeValue(UTAttribute* e) {
  switch (e->type) {
    case UT_ATTR_STR: gen_hook_free(e->value.text); break;
    case UT_ATTR_STR_LIST: freeStrChain(e->value.strList); break;
    case UT_ATTR_INT32_LIST: freeIntChain(e->value.int32List); break;
    default: break;
  }
  e->value.int64 = 0;
  e->tail = nullptr;
}

bool UTAttributeGroup::removeAttribute(const char* name) {
  UTAttribute* e = find(name);
  if (!e) return false;
  gen_hook_free(e->name);
  freeValue(e);
  const size_t i = static_cast<size_t>(e - attrs_);
  // Closes the gap and keeps the order. With 5 entries and i = 1, three entries move down. The
  // tail pointers stay right because they point at heap nodes, not into this array.
  memmove(e, e + 1, (count_ - i - 1) * sizeof(UTAttribute));
  // An emptied array is released and capacity_ reset with it, so the next append allocates four
  // slots again.
  if (--count_ == 0) {
    gen_hook_free(attrs_);
    attrs_ = nullptr;
    capacity_ = 0;
  }
  return true;
}

// Adds a further entry even if the name is in use. For this and the other add functions the answer
// tells whether the name existed before, not whether the addition succeeded; a bad name also gives
// false.
bool UTAttributeGroup::addString(const char* name, const char* text) {
  const bool had = find(name) != nullptr;
  if (!validName(name)) return false;
  append(name, UT_ATTR_STR)->value.text = gen_strdup(text);
  return had;
}

// Replaces the first entry of that name, whatever its type, or adds one. The setters answer true
// when an entry was replaced, matching what the add functions answer for a name already present.
bool UTAttributeGroup::setString(const char* name, const char* text) {
  UTAttribute* e = find(name);
  if (!e) return addString(name, text);
  char* copy = gen_strdup(text);  // text may be the old value itself
  freeValue(e);
  e->type = UT_ATTR_STR;
  e->value.text = copy;
  return true;
}

// Joins old and new text in a separate buffer before the old value is freed, so text may point
// into it. A value of another type is discarded, not converted: 5 as int32 plus "a" gives "a".
bool UTAttributeGroup::appendString(const char* name, const char* text) {
  UTAttribute* e = find(name);
  if (!e) return addString(name, text);
  std::string s;
  if (e->type == UT_ATTR_STR && e->value.text) s = e->value.text;
  if (text) s += text;
  freeValue(e);
  e->type = UT_ATTR_STR;
  e->value.text = gen_strdup(s.c_str());
  return true;
}

bool UTAttributeGroup::addInt32(const char* name, int32_t v) {
  const bool had = find(name) != nullptr;
  if (!validName(name)) return false;
  append(name, UT_ATTR_INT32)->value.int32 = v;
  return had;
}

bool UTAttributeGroup::setInt32(const char* name, int32_t v) {
  UTAttribute* e = find(name);
  if (!e) return addInt32(name, v);
  freeValue(e);
  e->type = UT_ATTR_INT32;
  e->value.int32 = v;
  return true;
}

bool UTAttributeGroup::addInt64(const char* name, int64_t v) {
  const bool had = find(name) != nullptr;
  if (!validName(name)) return false;
  append(name, UT_ATTR_INT64)->value.int64 = v;
  return had;
}

bool UTAttributeGroup::setInt64(const char* name, int64_t v) {
  UTAttribute* e = find(name);
  if (!e) return addInt64(name, v);
  freeValue(e);
  e->type = UT_ATTR_INT64;
  e->value.int64 = v;
  return true;
}

bool UTAttributeGroup::addStrList(const char* name, const char* text) {
  const bool had = find(name) != nullptr;
  if (!validName(name)) return false;
  UTAttribute* e = append(name, UT_ATTR_STR_LIST);
  e->value.strList = newStrNode(text);
  e->tail = e->value.strList;
  return had;
}

bool UTAttributeGroup::setStrList(const char* name, const char* text) {
  UTAttribute* e = find(name);
  if (!e) return addStrList(name, text);
  // The node, with its copy of text, is made before freeValue runs, so text may come from the list
  // being replaced.
  UTAttrStrNode* n = newStrNode(text);
  freeValue(e);
  e->type = UT_ATTR_STR_LIST;
  e->value.strList = n;
  e->tail = n;
  return true;
}

// Adds at the end in constant time through tail. An entry of another type is turned into a
// one-element list and its old value is dropped.
bool UTAttributeGroup::appendStrList(const char* name, const char* text) {
  UTAttribute* e = find(name);
  if (!e) return addStrList(name, text);
  UTAttrStrNode* n = newStrNode(text);
  if (e->type == UT_ATTR_STR_LIST) {
    // tail is null when the list has been emptied, as setStrListFrom does before refilling it; the
    // node then becomes the head.
    if (e->tail)
      static_cast<UTAttrStrNode*>(e->tail)->next = n;
    else
      e->value.strList = n;
  } else {
    freeValue(e);
    e->type = UT_ATTR_STR_LIST;
    e->value.strList = n;
  }
  e->tail = n;
  return true;
}

bool UTAttributeGroup::setStrListFrom(const char* name, const UTAttrStrNode* chain) {
  UTAttribute* e = find(name);
  const bool had = e != nullptr;
  std::vector<std::string> texts;  // the chain may be this entry's own
  // A std::string cannot hold null, so null texts are remembered here and restored as null rather
  // than as empty strings.
  std::vector<bool> nulls;
  for (const UTAttrStrNode* n = chain; n; n = n->next) {
    texts.emplace_back(n->text ? n->text : "");
    nulls.push_back(n->text == nullptr);
  }
  if (e) freeValue(e);
  // appendStrList creates the entry if it is missing, and on its first call changes an existing
  // entry of another type into a list.
  for (size_t i = 0; i < texts.size(); ++i)
    appendStrList(name, nulls[i] ? nullptr : texts[i].c_str());
  return had;
}

bool UTAttributeGroup::addInt32List(const char* name, int32_t v) {
  const bool had = find(name) != nullptr;
  if (!validName(name)) return false;
  UTAttribute* e = append(name, UT_ATTR_INT32_LIST);
  e->value.int32List = newIntNode(v);
  e->tail = e->value.int32List;
  return had;
}

bool UTAttributeGroup::setInt32List(const char* name, int32_t v) {
  UTAttribute* e = find(name);
  if (!e) return addInt32List(name, v);
  freeValue(e);
  e->type = UT_ATTR_INT32_LIST;
  e->value.int32List = newIntNode(v);
  e->tail = e->value.int32List;
  return true;
}

// Works as appendStrList does: constant time through tail, with a value of another type replaced
// by a list holding just v.
bool UTAttributeGroup::appendInt32List(const char* name, int32_t v) {
  UTAttribute* e = find(name);
  if (!e) return addInt32List(name, v);
  UTAttrInt32Node* n = newIntNode(v);
  if (e->type == UT_ATTR_INT32_LIST) {
    if (e->tail)
      static_cast<UTAttrInt32Node*>(e->tail)->next = n;
    else
      e->value.int32List = n;
  } else {
    freeValue(e);
    e->type = UT_ATTR_INT32_LIST;
    e->value.int32List = n;
  }
  e->tail = n;
  return true;
}

bool UTAttributeGroup::setInt32ListFrom(const char* name, const UTAttrInt32Node* chain) {
  UTAttribute* e = find(name);
  const bool had = e != nullptr;
  std::vector<int32_t> values;
  // The numbers are copied out before freeValue, since chain may belong to the entry that is about
  // to be cleared.
  for (const UTAttrInt32Node* n = chain; n; n = n->next) values.push_back(n->value);
  if (e) freeValue(e);
  for (int32_t v : values) appendInt32List(name, v);
  return had;
}

// ---------------------------------------------------------------------------
// Getters

const UTAttribute* UTAttributeGroup::optional(const char* name,
                                              UTAttributeType type) const {
  const UTAttribute* e = find(name);
  // An int32 entry satisfies a request for int64, but not the other way round, so no value is ever
  // narrowed. A caller asking for int64 must therefore check the type before reading the union,
  // which widen does.
  if (e && (e->type == type || (type == UT_ATTR_INT64 && e->type == UT_ATTR_INT32)))
    return e;
  return nullptr;
}

// An entry of the wrong type is reported as missing, just like an absent one. Only a warning is
// given, and the getters then fall back to their default.
const UTAttribute* UTAttributeGroup::required(const char* name,
                                              UTAttributeType type) const {
  const UTAttribute* e = optional(name, type);
  if (!e) {
    char* group = fullName(true);
    gen_warning("\"%s\": is missing required %s attribute \"%s\"", group ? group : "",
                typeName(type), name ? name : "");
    gen_hook_free(group);
  }
  return e;
}

// The default stands in for a missing entry only. An entry that exists with a null text gives
// null, so a non-null default does not guarantee a non-null result. The pointer belongs to the
// entry and ends with its value.
const char* UTAttributeGroup::getString(const char* name, const char* def) const {
  const UTAttribute* e = required(name, UT_ATTR_STR);
  return e ? e->value.text : def;
}

const char* UTAttributeGroup::getOptionalString(const char* name, const char* def) const {
  const UTAttribute* e = optional(name, UT_ATTR_STR);
  return e ? e->value.text : def;
}

char* UTAttributeGroup::getQuotedString(const char* name, const char* def) const {
  return gen_quote_string(getString(name, def));
}

char* UTAttributeGroup::getEscapedString(const char* name, const char* def) const {
  return gen_escape_string(getString(name, def));
}

void UTAttributeGroup::filenameCheck(const char* name, const char* text) const {
  // Catches a drive letter followed directly by a name, such as "C:temp", which is what can remain
  // of "C:\temp" after its backslash was taken as an escape. "C:/temp", "C:\temp" and a bare "C:"
  // pass. The order of tests keeps the reads within the string, and the text itself is not
  // altered.
  if (text && ut_is_alpha(text[0]) && text[1] == ':' && text[2] != '/' &&
      text[2] != '\\' && text[2] != 0)
    gen_warning("filename attribute \"%s\" appears to not have been backslashed \"%s\"",
                name ? name : "", text);
}

const char* UTAttributeGroup::getFilename(const char* name, const char* def) const {
  const char* s = getString(name, def);
  filenameCheck(name, s);
  return s;
}

const char* UTAttributeGroup::getOptionalFilename(const char* name, const char* def) const {
  const char* s = getOptionalString(name, def);
  filenameCheck(name, s);
  return s;
}

// A string entry is not converted here; it counts as missing and gives the default. Callers that
// accept text need getInt32Parsed.
int32_t UTAttributeGroup::getInt32(const char* name, int32_t def) const {
  const UTAttribute* e = required(name, UT_ATTR_INT32);
  return e ? e->value.int32 : def;
}

int32_t UTAttributeGroup::getOptionalInt32(const char* name, int32_t def) const {
  const UTAttribute* e = optional(name, UT_ATTR_INT32);
  return e ? e->value.int32 : def;
}

namespace {

int32_t parse32(const char* text, int32_t def) {
  if (!text || !*text) return def;
  char* end = nullptr;
  const uint32_t v = gen_strtoul(text, &end, 0);
  // The whole text must be used up, so "12k" gives the default. The all-ones value is treated as a
  // failed conversion, which means that 4294967295 also gives the default.
  if (!end || *end || v == 0xFFFFFFFFu) return def;
  // Values above the signed range keep their bits, so 2147483648 becomes -2147483648.
  return static_cast<int32_t>(v);
}

// Follows the rules of parse32 in 64 bits, with UINT64_MAX as the value that counts as failure.
int64_t parse64(const char* text, int64_t def) {
  if (!text || !*text) return def;
  char* end = nullptr;
  const uint64_t v = gen_strtoull(text, &end, 0);
  if (!end || *end || v == UINT64_MAX) return def;
  return static_cast<int64_t>(v);
}

// e must be an int32 or int64 entry, as optional delivers for an int64 request. The switch affects
// int32 only: a stored -1 widens to 4294967295 when read as unsigned, and to -1 otherwise.
int64_t widen(const UTAttribute* e, bool unsignedInt32) {
  if (e->type == UT_ATTR_INT64) return e->value.int64;
  return unsignedInt32 ? static_cast<int64_t>(static_cast<uint32_t>(e->value.int32))
                       : static_cast<int64_t>(e->value.int32);
}

}  // namespace

// A number is tried first without a warning, then text. If neither exists, one warning is given,
// and it names the str type. Text that does not parse gives the default silently.
int32_t UTAttributeGroup::getInt32Parsed(const char* name, int32_t def) const {
  if (const UTAttribute* e = optional(name, UT_ATTR_INT32)) return e->value.int32;
  const UTAttribute* e = required(name, UT_ATTR_STR);
  return e ? parse32(e->value.text, def) : def;
}

int32_t UTAttributeGroup::getOptionalInt32Parsed(const char* name, int32_t def) const {
  if (const UTAttribute* e = optional(name, UT_ATTR_INT32)) return e->value.int32;
  const UTAttribute* e = optional(name, UT_ATTR_STR);
  return e ? parse32(e->value.text, def) : def;
}

int64_t UTAttributeGroup::getInt64(const char* name, int64_t def, bool unsignedInt32) const {
  const UTAttribute* e = required(name, UT_ATTR_INT64);
  return e ? widen(e, unsignedInt32) : def;
}

int64_t UTAttributeGroup::getOptionalInt64(const char* name, int64_t def,
                                           bool unsignedInt32) const {
  const UTAttribute* e = optional(name, UT_ATTR_INT64);
  return e ? widen(e, unsignedInt32) : def;
}

int64_t UTAttributeGroup::getInt64Parsed(const char* name, int64_t def,
                                         bool unsignedInt32) const {
  // This also picks up int32 entries, since optional accepts them for int64. The unsigned switch
  // has no effect on a value parsed from text.
  if (const UTAttribute* e = optional(name, UT_ATTR_INT64)) return widen(e, unsignedInt32);
  const UTAttribute* e = required(name, UT_ATTR_STR);
  return e ? parse64(e->value.text, def) : def;
}

int64_t UTAttributeGroup::getOptionalInt64Parsed(const char* name, int64_t def,
                                                 bool unsignedInt32) const {
  if (const UTAttribute* e = optional(name, UT_ATTR_INT64)) return widen(e, unsignedInt32);
  const UTAttribute* e = optional(name, UT_ATTR_STR);
  return e ? parse64(e->value.text, def) : def;
}

bool UTAttributeGroup::getBool(const char* name, bool def) const {
  const UTAttribute* e = required(name, UT_ATTR_INT32);
  return e ? e->value.int32 != 0 : def;
}

bool UTAttributeGroup::getOptionalBool(const char* name, bool def) const {
  const UTAttribute* e = optional(name, UT_ATTR_INT32);
  return e ? e->value.int32 != 0 : def;
}

// Null may mean a missing entry or an empty list. The chain stays the property of the entry, so it
// must not be freed or kept past a change to that attribute.
const UTAttrStrNode* UTAttributeGroup::getStrList(const char* name) const {
  const UTAttribute* e = required(name, UT_ATTR_STR_LIST);
  return e ? e->value.strList : nullptr;
}

const UTAttrStrNode* UTAttributeGroup::getOptionalStrList(const char* name) const {
  const UTAttribute* e = optional(name, UT_ATTR_STR_LIST);
  return e ? e->value.strList : nullptr;
}

const UTAttrInt32Node* UTAttributeGroup::getInt32List(const char* name) const {
  const UTAttribute* e = required(name, UT_ATTR_INT32_LIST);
  return e ? e->value.int32List : nullptr;
}

const UTAttrInt32Node* UTAttributeGroup::getOptionalInt32List(const char* name) const {
  const UTAttribute* e = optional(name, UT_ATTR_INT32_LIST);
  return e ? e->value.int32List : nullptr;
}

// In the getters that take a path, a missing child gives the default without a warning; only a
// missing attribute inside an existing child is reported. self() is used because findChild is not
// a const method.
const char* UTAttributeGroup::getString(const char* child, const char* name,
                                        const char* def) const {
  UTAttributeGroup* g = self()->findChild(child);
  return g ? g->getString(name, def) : def;
}

const char* UTAttributeGroup::getOptionalString(const char* child, const char* name,
                                                const char* def) const {
  UTAttributeGroup* g = self()->findChild(child);
  return g ? g->getOptionalString(name, def) : def;
}

int32_t UTAttributeGroup::getInt32(const char* child, const char* name, int32_t def) const {
  UTAttributeGroup* g = self()->findChild(child);
  return g ? g->getInt32(name, def) : def;
}

int32_t UTAttributeGroup::getOptionalInt32(const char* child, const char* name,
                                           int32_t def) const {
  UTAttributeGroup* g = self()->findChild(child);
  return g ? g->getOptionalInt32(name, def) : def;
}

int64_t UTAttributeGroup::getInt64(const char* child, const char* name, int64_t def) const {
  UTAttributeGroup* g = self()->findChild(child);
  // The path forms have no unsigned switch and widen an int32 entry with its sign.
  return g ? g->getInt64(name, def, false) : def;
}

int64_t UTAttributeGroup::getOptionalInt64(const char* child, const char* name,
                                           int64_t def) const {
  UTAttributeGroup* g = self()->findChild(child);
  return g ? g->getOptionalInt64(name, def, false) : def;
}

bool UTAttributeGroup::getOptionalBool(const char* child, const char* name, bool def) const {
  UTAttributeGroup* g = self()->findChild(child);
  return g ? g->getOptionalBool(name, def) : def;
}

const char* UTAttributeGroup::getString(const char* child, const char* grandchild,
                                        const char* name, const char* def) const {
  UTAttributeGroup* g = self()->findChild(child, grandchild);
  return g ? g->getString(name, def) : def;
}

int32_t UTAttributeGroup::getInt32(const char* child, const char* grandchild,
                                   const char* name, int32_t def) const {
  UTAttributeGroup* g = self()->findChild(child, grandchild);
  return g ? g->getInt32(name, def) : def;
}

int64_t UTAttributeGroup::getInt64(const char* child, const char* grandchild,
                                   const char* name, int64_t def) const {
  UTAttributeGroup* g = self()->findChild(child, grandchild);
  return g ? g->getInt64(name, def, false) : def;
}

// ---------------------------------------------------------------------------
// Entry views

const char* UTAttributeGroup::stringValue(const UTAttribute* e) {
  return e && e->type == UT_ATTR_STR ? e->value.text : nullptr;
}

// The answer -1 for null or another type cannot be told from a stored -1, so callers that care
// must check the type first.
int32_t UTAttributeGroup::int32Value(const UTAttribute* e) {
  return e && e->type == UT_ATTR_INT32 ? e->value.int32 : -1;
}

int64_t UTAttributeGroup::int64Value(const UTAttribute* e) {
  if (e && e->type == UT_ATTR_INT64) return e->value.int64;
  if (e && e->type == UT_ATTR_INT32) return e->value.int32;
  return -1;
}

const UTAttrStrNode* UTAttributeGroup::strListOf(const UTAttribute* e) {
  return e && e->type == UT_ATTR_STR_LIST ? e->value.strList : nullptr;
}

const UTAttrInt32Node* UTAttributeGroup::int32ListOf(const UTAttribute* e) {
  return e && e->type == UT_ATTR_INT32_LIST ? e->value.int32List : nullptr;
}

bool UTAttributeGroup::attributeAsBool(const UTAttribute* e) {
  if (!e) return false;
  if (e->type == UT_ATTR_INT32) return e->value.int32 != 0;
  if (e->type != UT_ATTR_STR || !e->value.text) return false;
  const char* s = e->value.text;
  while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f') ++s;
  for (const char* word : {"yes", "on", "1", "true"})
    if (gen_strcasecmp_null(s, word) == 0) return true;
  return false;
}

// Gives a string entry as one argument and a list as one argument per node, without splitting on
// blanks. Anything else, and an empty list, gives null with a count of 0.
char** UTAttributeGroup::attributeArgv(const UTAttribute* e, bool copy, int* count) {
  std::vector<const char*> texts;
  if (e && e->type == UT_ATTR_STR) {
    texts.push_back(e->value.text);
  } else if (e && e->type == UT_ATTR_STR_LIST) {
    for (const UTAttrStrNode* n = e->value.strList; n; n = n->next) texts.push_back(n->text);
  }
  if (count) *count = static_cast<int>(texts.size());
  if (texts.empty()) return nullptr;
  // The extra slot stays null from calloc and terminates the vector.
  char** v = static_cast<char**>(gen_hook_calloc(texts.size() + 1, sizeof(char*)));
  // Without copy the strings still belong to the attribute: the caller frees only the array, must
  // not write to the strings, and must stop using them once the attribute changes. With copy the
  // caller owns both.
  for (size_t i = 0; i < texts.size(); ++i)
    v[i] = copy ? gen_strdup(texts[i]) : const_cast<char*>(texts[i]);
  return v;
}

// ---------------------------------------------------------------------------
// File object

UTAttributeFile::UTAttributeFile(const char* name, ut_file_parser_client* client,
                                 bool ownsClient)
    : UTAttributeGroup(""), label_(gen_strdup(name)), client_(client),
      ownsClient_(ownsClient) {
  // Marks this group as the top of a file, so fullName leaves out its empty name and may ask it
  // for the files read.
  fileRoot_ = true;
  defineMacro("_ZENTA_DIR", gen_getinstalldir(4));
  defineMacro("__ZENTA_DIR__", gen_getinstalldir(4));
  defineMacro("__ZENTA_DEFAULTS_DIR__", gen_getdefaultsdir(4));
  defineMacro("__ZENTA_TARGET_DIR__", gen_gettargetdir());
  defineMacro("__TOOLS_DIR__", gen_getinstalldir(2));
  defineMacro("__TARGET_DIR__", gen_gettargetdir());
  defineMacro("__TOOLS_DEFAULTS_DIR__", gen_getdefaultsdir(2));
  defineMacro("__ZENTA_HOST__", gen_host_platform());
  // Defined only when running from a source tree; elsewhere the name stays undefined rather than
  // being set to 0.
  if (gen_in_source_tree()) defineMacro("__ZENTA_WIN32_DEV_HOST__", "1");
}

UTAttributeFile::~UTAttributeFile() {
  // A borrowed client is left alone and must be released by whoever supplied it. The groups and
  // their entries are freed afterwards by the base destructor.
  if (ownsClient_ && client_) ut_file_parser_client::destroyRecord(client_, 3);
  gen_hook_free(label_);
}

void UTAttributeFile::defineMacro(const char* name, const char* value) {
  macros_.define(name, value);
}

// Splits at the first equals sign, so "A=1=2" defines A as "1=2". Text without one defines the
// whole of it as a name with an empty value.
void UTAttributeFile::defineMacroAssignment(const char* text) {
  if (!text) return;
  const char* eq = strchr(text, '=');
  if (!eq) {
    macros_.define(text, "");
    return;
  }
  // The name is passed with its length because it is not null-terminated at the equals sign; text
  // itself is not modified.
  macros_.define(text, static_cast<int>(eq - text), eq + 1, static_cast<int>(strlen(eq + 1)));
}

void UTAttributeFile::defineMacroInt(const char* name, int v) {
  // The longest 32-bit value, -2147483648, needs 11 characters and the terminator, so 16 bytes are
  // enough.
  char buf[16];
  snprintf(buf, sizeof buf, "%d", v);
  macros_.define(name, buf);
}

void UTAttributeFile::defineMacrosFromGroup(const UTAttributeGroup* group) {
  if (!group) return;
  for (const UTAttribute* e = group->firstAttribute(); e; e = group->nextAttribute(e))
    defineMacro(e->name, stringValue(e));
}

void UTAttributeFile::mergeMacros(UTAttributeFile* other) {
  if (other) macros_.merge(&other->macros_);
}

// An undefined name gives null, which differs from a macro defined as empty. The required switch
// adds an error report for the undefined case.
const char* UTAttributeFile::lookupMacro(const char* name, bool required) {
  const char* v = macros_.lookup(name);
  if (!v && required) gen_error("macro not defined(%s) ...", name ? name : "");
  return v;
}
