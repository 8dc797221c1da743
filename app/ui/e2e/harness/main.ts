// Test tooling only: mounts the interface's shared components on a page of their own, because no page of
// the interface asks for a manager PIN yet. Never part of the embedded bundle.
import '../../src/app.css';
import { mount } from 'svelte';
import Harness from './Harness.svelte';

mount(Harness, { target: document.getElementById('harness')! });
