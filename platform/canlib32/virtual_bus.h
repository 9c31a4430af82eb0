/* The virtual CAN bus: a hub on 127.0.0.1 whose UDP port the environment
 * variable TAVI_CANBUS_PORT gives (the slave simulator runs it, sim/canbus.py).
 * Each open channel is a node: one UDP socket of its own that exchanges
 * 24-byte records with the hub. The hub forwards each message to every other
 * node on the bus at the same bit rate, and injects faults.
 *
 * Record (little-endian):
 *   0  type   1  dlc   2..3 zero   4 id (uint32)   8 flags (uint32)
 *   12 value (int32)   16..23 data
 * Types, node to hub: 'O' open (answered 'o', value = status), 'B' bus on
 * (answered 'b'), 'F' bus off, 'R' bit rate (value = constant), 'M' a
 * message, 'C' close.
 * Hub to node: 'M' a message (flags may carry error frame and overruns),
 * 'E' error counters (id = transmit, value = receive, flags = overruns),
 * 'X' the next read fails with status `value`.
 */
#ifndef TAVI_VIRTUAL_BUS_H
#define TAVI_VIRTUAL_BUS_H

#define CANBUS_PORT_VARIABLE "TAVI_CANBUS_PORT"
#define CANBUS_RECORD_SIZE 24
/* How long a node waits for the hub to answer its open and bus-on (ms). */
#define CANBUS_ANSWER_MS 3000

#endif
