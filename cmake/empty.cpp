// The shared module has no sources of its own: it is the whole of kpallex_core behind the
// export list.
