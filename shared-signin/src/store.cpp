// Sign-in store.
