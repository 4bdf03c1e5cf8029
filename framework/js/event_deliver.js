// Hands an event to the page's listeners. It runs in the framework's private script world, where
// the relay defined __frameworkDeliver, with `detail` given as an argument: the JSON text of
// { event, ids, payload }, which the page's API parses and hands to exactly the listeners named
// in `ids`.
__frameworkDeliver(detail);
