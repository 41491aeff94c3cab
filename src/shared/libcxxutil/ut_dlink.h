// Linking of doubly linked nodes (members next and prev) into a list held as
// head, tail and a count.  UTList and UTStringList link the same way over
// node and count types of their own.
#pragma once

namespace ut_dlink {

template <typename N, typename C>
N* linkTail(N*& head, N*& tail, C& count, N* node) {
  node->next = nullptr;
  node->prev = tail;
  if (tail)
    tail->next = node;
  else
    head = node;
  tail = node;
  ++count;
  return node;
}

template <typename N, typename C>
N* linkHead(N*& head, N*& tail, C& count, N* node) {
  node->prev = nullptr;
  node->next = head;
  if (head)
    head->prev = node;
  else
    tail = node;
  head = node;
  ++count;
  return node;
}

// Links node in front of position (null: at the tail).
template <typename N, typename C>
N* linkBefore(N*& head, N*& tail, C& count, N* position, N* node) {
  if (!position) return linkTail(head, tail, count, node);
  node->next = position;
  node->prev = position->prev;
  if (position->prev)
    position->prev->next = node;
  else
    head = node;
  position->prev = node;
  ++count;
  return node;
}

// Takes node out; its own links are left as they were.
template <typename N, typename C>
N* unlink(N*& head, N*& tail, C& count, N* node) {
  if (node->prev)
    node->prev->next = node->next;
  else
    head = node->next;
  if (node->next)
    node->next->prev = node->prev;
  else
    tail = node->prev;
  --count;
  return node;
}

}  // namespace ut_dlink
