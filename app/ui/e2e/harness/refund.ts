// Test tooling only: the refund dialog as any page opens it (the queue screen, the check page), with no
// frame around it. Never part of the bundle.
import '../../src/app.css';
import { mount } from 'svelte';
import RefundHarness from './RefundHarness.svelte';

mount(RefundHarness, { target: document.getElementById('refund')! });
