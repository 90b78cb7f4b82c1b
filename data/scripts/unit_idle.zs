// The idle state of the demo units (state 0: the first state of a module).
// A kind with idle work of its own has its own file in place of this one.

// Nothing to do: look again in a second.
state Idle {
  order = 0;
  return 30;
}
