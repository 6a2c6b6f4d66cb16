import adapter from '@sveltejs/adapter-static';

// A shell per window's route (index.html, settings.html, overlay.html), each naming the modules of
// its own page; the program answers any other path with index.html, and the client router renders
// the route.
export default {
  kit: {
    adapter: adapter({ pages: 'build', assets: 'build', strict: true }),
    // Absolute module paths: the same shell serves any path.
    paths: { relative: false }
  }
};
