"""Simulated slave network for tavi: answers controller frames on a pty, TCP or UDP."""
