// List of UTString values (see ut_stringlist.h).

#include "ut_stringlist.h"

#include <cstring>
#include <new>

#include "gen_mem.h"
#include "gen_select.h"
#include "ut_dlink.h"

// Builds, searches, sorts, joins and splits an owned list of text values. Overloads taking C texts
// wrap them in a UTString, and the insertions end in linkHead, linkTail or linkBefore, which hand
// head, tail and count to ut_dlink together. Single nodes leave through remove, whose answer lets
// the removing loops carry on after a deletion. Copying and splitting are built on append, while
// sort rearranges values between the existing nodes and then trims the tail.
UTStringList::UTStringList(const UTStringList* other)
    : head(nullptr), tail(nullptr), count(0) {
  appendAll(other);
}

void UTStringList::clear() {
  Node* n = head;
  while (n) {
    // The successor has to be read before the node holding it is destroyed.
    Node* next = n->next;
    delete n;
    n = next;
  }
  head = tail = nullptr;
  count = 0;
}

void UTStringList::assign(const UTStringList* other) {
  // Without this test clear() would empty the source before appendAll could read it.
  if (other == this) return;  // already holds those values
  clear();
  appendAll(other);
}

void UTStringList::appendAll(const UTStringList* other) {
  if (!other) return;
  // Counted, so that a list appended to itself is copied once.
  int todo = other->count;
  for (Node* n = other->head; n && todo > 0; n = n->next, --todo) append(n->value);
}

UTStringList* UTStringList::clone(const UTStringList* list) {
  return list ? new UTStringList(list) : nullptr;
}

bool UTStringList::equals(const UTStringList& other) const {
  if (count != other.count) return false;
  for (Node *a = head, *b = other.head; a && b; a = a->next, b = b->next)
    if (!(a->value == b->value.c_str())) return false;
  return true;
}

UTString UTStringList::concat(const char* a, const char* b, const char* c) {
  UTString v;
  v.assignConcat(a, b, c);
  return v;
}

// ---------------------------------------------------------------------------
// Linking

UTStringList::Node* UTStringList::linkHead(Node* node) {
  return ut_dlink::linkHead(head, tail, count, node);
}

UTStringList::Node* UTStringList::linkTail(Node* node) {
  return ut_dlink::linkTail(head, tail, count, node);
}

UTStringList::Node* UTStringList::linkBefore(Node* position, Node* node) {
  return ut_dlink::linkBefore(head, tail, count, position, node);
}

UTStringList::Node* UTStringList::prepend(const UTString& v) { return linkHead(makeNode(v)); }
UTStringList::Node* UTStringList::prepend(const char* v) { return prepend(UTString(v)); }
UTStringList::Node* UTStringList::prepend(const char* a, const char* b, const char* c) {
  return prepend(concat(a, b, c));
}

UTStringList::Node* UTStringList::append(const UTString& v) { return linkTail(makeNode(v)); }
UTStringList::Node* UTStringList::append(const char* v) { return append(UTString(v)); }
UTStringList::Node* UTStringList::append(const char* a, const char* b, const char* c) {
  return append(concat(a, b, c));
}

UTStringList::Node* UTStringList::insertBefore(Node* position, const UTString& v) {
  return linkBefore(position, makeNode(v));
}
UTStringList::Node* UTStringList::insertBefore(Node* position, const char* v) {
  return insertBefore(position, UTString(v));
}
UTStringList::Node* UTStringList::insertBefore(Node* position, const char* a,
                                               const char* b, const char* c) {
  return insertBefore(position, concat(a, b, c));
}

// ---------------------------------------------------------------------------
// Removing and searching

UTStringList::Node* UTStringList::remove(Node* node) {
  if (!node) return nullptr;
  // Read first, because the node is gone after the next statement; the removing loops continue
  // from this answer.
  Node* next = node->next;
  delete ut_dlink::unlink(head, tail, count, node);
  return next;
}

void UTStringList::removeLast() {
  if (tail) remove(tail);
}

void UTStringList::removeAll(const char* v) {
  // v is compared again after each removal, so its characters must outlive the nodes removed here.
  // The UTString overload ensures that by holding its own reference.
  Node* n = head;
  while (n) n = (n->value == v) ? remove(n) : n->next;
}

void UTStringList::removeAll(const UTString& v) {
  UTString keep(v);  // v may be the value of a node that goes
  removeAll(keep.c_str());
}

void UTStringList::removeAllIn(const UTStringList* other) {
  if (!other) return;
  // Each value costs a linear search of other. Passing the list itself empties it, since every
  // value is found while its node is still linked.
  Node* n = head;
  while (n) n = other->find(n->value) ? remove(n) : n->next;
}

UTStringList::Node* UTStringList::find(const char* v) const {
  for (Node* n = head; n; n = n->next)
    if (n->value == v) return n;
  return nullptr;
}

UTStringList::Node* UTStringList::find(const UTString& v) const { return find(v.c_str()); }

// ---------------------------------------------------------------------------
// Ordering and text

int UTStringList::compareText(void*, const void* a, const void* b) {
  // strcmp orders bytes as unsigned, so a first byte of 0x80 or above sorts after ASCII, whereas
  // ut_string_compare puts it before.
  return strcmp(static_cast<const UTString*>(a)->c_str(),
                static_cast<const UTString*>(b)->c_str());
}

void UTStringList::sort(bool stable, bool unique, CompareFn compare) {
  if (count < 2) return;
  int n = count;
  // A UTString is one pointer, so the sort may move the array's elements
  // word by word.
  UTString* arr = static_cast<UTString*>(gen_hook_calloc(static_cast<uint64_t>(n), sizeof(UTString)));
  int i = 0;
  // The array is raw memory, so each element is constructed in place and shares its node's text
  // through one more reference.
  for (Node* p = head; p && i < n; p = p->next, ++i) new (&arr[i]) UTString(p->value);
  if (stable)
    gen_qsort_stable(nullptr, arr, static_cast<size_t>(n), sizeof(UTString), compare, nullptr);
  else
    gen_qsort(nullptr, arr, static_cast<size_t>(n), sizeof(UTString), compare, nullptr);
  int kept = n;
  // arr[0..kept) holds the survivors, and each element is compared with the last of them. Sorted
  // a, a, b leaves a, b with kept at 2. The test is text equality, not compare, so values that
  // compare merely ranks as equal both stay.
  if (unique) {
    kept = 1;
    for (int j = 1; j < n; ++j)
      if (!(arr[j] == arr[kept - 1])) {
        if (j != kept) arr[kept] = arr[j];
        ++kept;
      }
  }
  i = 0;
  // Nodes keep their places and only their values change, so a Node pointer held across a sort may
  // show another text. The surplus nodes are then dropped from the tail.
  for (Node* p = head; p && i < kept; p = p->next, ++i) p->value = arr[i];
  for (int removed = n - kept; removed > 0; --removed) removeLast();
  // All n elements are destroyed, including those past kept, because freeing the array does not
  // give back their references.
  for (int j = 0; j < n; ++j) arr[j].~UTString();
  gen_hook_free(arr);
}

void UTStringList::join(const char* separator, UTString* out) const {
  if (!out || count == 0) return;
  int sepLen = separator ? static_cast<int>(strlen(separator)) : 0;
  bool outEmpty = out->length() == 0;
  // Joining "ab" and "c" with ", " onto "x" needs two separators, 7 new bytes in total, and gives
  // "x, ab, c"; onto an empty out one separator is enough.
  int seps = outEmpty ? count - 1 : count;
  int64_t total = static_cast<int64_t>(seps) * sepLen;
  for (Node* n = head; n; n = n->next) total += n->value.length();
  // The values and the separator may share out's text, which therefore stays
  // alive until everything has been copied.
  char* old = out->p;
  char* dst = out->extendKeep(static_cast<int>(total));
  bool first = true;
  for (Node* n = head; n; n = n->next) {
    if ((!first || !outEmpty) && sepLen) {
      memcpy(dst, separator, static_cast<size_t>(sepLen));
      dst += sepLen;
    }
    first = false;
    int l = n->value.length();
    memcpy(dst, n->value.c_str(), static_cast<size_t>(l));
    dst += l;
  }
  // Gives up the reference out held before extendKeep, which left it for this call to release.
  UTString::release(old);
}

void UTStringList::split(const UTString& separators, const UTString& text) {
  int len = text.length();
  if (len == 0) return;
  if (separators.length() == 0) {
    append(text);
    return;
  }
  UTString keep(text);  // text may be a value of this list
  int fieldStart = 0;
  for (int i = 0; i < len; ++i) {
    // With separator "," the text "a,,b" yields "a" at i = 1, nothing at i = 2 because the field
    // is empty, and "b" after the loop.
    if (separators.find(keep.c_str()[i]) >= 0) {
      if (i > fieldStart) append(keep.substring(fieldStart, i - fieldStart));
      fieldStart = i + 1;
    }
  }
  // The last field has no separator behind it to trigger the append in the loop.
  if (len > fieldStart) append(keep.substring(fieldStart, len - fieldStart));
}
