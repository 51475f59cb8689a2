<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>CalibrationWidget</name>
    <message>
        <source>Calibrate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error parsing log data, can&apos;t convert to float: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not find enough duty step separator records in R2V log file, aborting.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The log file appears to be for CL calibration, switching calibration type.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The log file appears to be for R2V calibration, switching calibration type.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The log file appears to be for R2V calibration, aborting.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Calculating R2V...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Calculating CL...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RPM to Voltage</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current Limiter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The fit failed: the log does not hold enough distinct points to determine the coefficients.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ConnectionWidget</name>
    <message>
        <source>ESC Connections</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection Properties</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Connection Properties</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;new connection&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disconnecting...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No ports found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ERROR: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>INVALID PORT</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>USED</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please select a Port.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connecting to %1...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can&apos;t connect to %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can&apos;t set Port to %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can&apos;t set Baud Rate to %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CONNECTED to %1, testing ESC communications...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RE-CONNECTING: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DISCONNECTED: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CONNECTED: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>COMMUNICATION ERROR with %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ESC Removed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rename ESC</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ESC name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Serial number %1 is not valid and was not saved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not a regular file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not open serial number file (%1) with error: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Serial number %1 already found in file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error writing serial number %1 to file %2: %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Appended new serial number %1 to file %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ESC Connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Add a new ESC connection. &lt;br/&gt;Shortcut: CTRL-N&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+N</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Remove the current ESC. &lt;br/&gt;Shortcut: CTRL-SHIFT-R&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+Shift+R</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Connect or disconnect the selected link. &lt;br/&gt;Shortcut: CTRL-SHIFT-C&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+Shift+C</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refresh Ports</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Refresh the list of serial ports&lt;br/&gt;Shortcut: CTRL-SHIFT-R&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Toggle List View</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Expand/Collapse the list of ESCs. &lt;br/&gt;Shortcut: CTRL-E&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+E</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rename</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Rename the selected ESC. &lt;br/&gt;Shortcut: CTRL-R&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+R</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ESC List</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[ not connected ]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>expand</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Port:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reload Ports List</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Speed:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DataGrapherWidget</name>
    <message>
        <source>Data Grapher</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Values</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Value</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Min.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Max.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mean</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Variance</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Toggle selection of all values for graphing.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Reset Min., Max., Mean, and Variance figures for all values.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reset</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Rotate color scheme for all values.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recolor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Avg. Samples:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Number of samples used to calculate mean and variance.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Time Span:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Time span of graph window, in seconds.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Graph</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unit type of %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current value of %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maximum recorded value of %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Minimum recorded value of %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Arithmetic mean of %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Variance of %1 in (%2)^2 units</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Graph line color.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Graph this value.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DataLogger</name>
    <message>
        <source>Log file started: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log file closed: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File path %1 does not exist.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not open log file %1 for writing.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log is not started, cannot write data.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not interpret value at position %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File write error: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Directory path %1 does not exist.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not find a unique file name in %1. Delete some files first.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Dravik</name>
    <message>
        <source> on %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> [no link]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection test retry limit exceeded.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Command send retry limit exceeded.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Comm. state unknown or disabled, cannot send command %1. Try restarting the ESC.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>EscConfigWidget</name>
    <message>
        <source>current</source>
        <comment>as in &apos;currently loaded&apos;</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No ESC selected!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ESC disconnected!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>saved</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>default</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>active</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loaded %1 configuration parameter values for %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Requesting active parameter values...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Requesting saved parameter values...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Requesting default parameter values...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The active ESC changed while saving. Nothing saved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (does not exist)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The parameter ids of %1 are not known yet. Nothing saved; please try again in a moment.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>One or more parameter(s) could not be saved:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Parameter save warning.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Possible problem(s) exist. Click the Details button for more information.

Do you wish to ignore this and continue saving?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Parameter save error.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot save due to error(s). Click the Details button for more information.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No changed parameters detected.  Nothing saved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error saving parameter: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Attempting to reconnect using new baud rate.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Verify Changed Parameters</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No changed parameters detected, but some previously set parameters (or loaded defaults)&lt;br&gt;have not been saved to permament memory yet. You can save them now.</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n parameter(s) modified:&lt;br&gt;</source>
        <comment>one or more params have changed</comment>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>&lt;table border=&quot;0&quot;&gt;&lt;thead&gt;&lt;tr&gt;&lt;th&gt;Parameter &lt;/th&gt;&lt;th&gt;Old Value &lt;/th&gt;&lt;th&gt;New Value &lt;/th&gt;&lt;/tr&gt;&lt;/thead&gt;&lt;tbody&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Some other parameter value(s) have not been saved to permanent memory yet.&lt;br&gt;Choosing the Save to Permanent Memory option will also save those parameter(s).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do you wish to continue?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save to Volatile Memory</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The settings will be immediately active and persist UNTIL the ESC is restarted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save to Permanent Memory</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The settings will be immediately active and persist AFTER the ESC is restarted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do not save any settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not load saved parameters.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Parameters saved to permanent memory.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not save parameters to permanent memory.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not load default parameters.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Parameters saved to volatile memory.</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Failed to save %n parameter(s)!</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>Configure</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Load &amp;Current</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gets the current configuration parameters in Dravik volatile memory, and displays them.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Load &amp;Saved</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loads parameter values stored in flash (persistent) memory to volatile memory, requests them, and then displays them here.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Load &amp;Defaults</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loads default parameter values into Dravik volatile memory, requests them, and then displays them here.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sa&amp;ve to ESC...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saves currently displayed parameters to Dravik volatile or persistent  memory.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save &amp;to File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save displayed values to a text file on your computer (dravik.txt format).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Load &amp;from File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Load saved values from a text file on your computer (dravik.txt format), and display them (does not send to Dravik).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning: Some parameter value(s) only exist in volatile memory on this ESC.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Feed forward terms used for the RPM controller.  Closed loop RPM mode will not function until FF1 &amp;amp; FF2 terms have been set. These values should be calculated using the dravikCal program with the –r2v option.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CL1TERM through CL5TERM are used by the virtual current limiter which will not function until they are set.  If CL1TERM through CL5TERM is not set, a PI controller will be used for current limiting instead. CL1TERM through CL5TERM can be calculated using the dravikCal program with the –cl option.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>P Term:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The P term for the RPM PI controller.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>I Term:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The I term for the RPM PI controller.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>P N-Factor:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The N-factor that scales the P term of the RPM PI controller.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>I N-Factor:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The N-factor that scales the I term of the RPM PI controller.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Motor poles:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> The number of magnetic poles used in the motor’s construction.  This value only needs to be set correctly if you want to use the RPM closed loop mode.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Max. Current:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> A</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The maximum amount of current in amps that the ESC will allow.  Current is dynamically regulated.  Always set this value low and only increase it if you know what you are doing.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Advance:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> °</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The amount of timing advance in electrical degrees.  There are 60 electrical degrees in a commutation cycle.  This value can be set from 0 to 30 degrees.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio Volume:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Volume setting for speech and beeping on Dravik v3.  Valid range is 0 to 5.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CAN ID:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If using CAN Bus with Orvanto, this ID must match the motor port number from the mixing table (1-16).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Startup Mode:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This is the run mode that the ESC defaults to when first powered on. 0 == normal open loop operation, 1 == closed loop RPM mode, 2 == closed loop thrust mode (not yet implemented).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Braking:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable or disable active freewheeling feature.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Direction:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Motor direction. 1 = forward, -1 = reverse.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Serial Baud Rate:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The UART baud rate.  Allowable range 9600 to 921600</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Min. Valid:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> µs</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The minimum input PWM pulse length in microseconds which the ESC will consider to be valid. For DJI Naza this value has to be 900!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Min. Throttle:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The input PWM pulse length in microseconds for the lowest throttle setting.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Motor Start:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The input PWM pulse length in microseconds at which the motor will be started.  Once running, the throttle can be brought as low as PWM_LO_VALUE as long as the motor does not stall.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Min. Period:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The minimum period in microseconds that the ESC will consider an input PWM waveform to be valid.  Default value represents approx 450Hz. For MultiWii and ArduCopter APM this value needs to be changed to 2000!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Low Pass Filter:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>lowpass on PWM input values (0 = none, 10 = heavy, no upper limit)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Max. Valid:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The maximum input PWM pulse length in microseconds which the ESC will consider to be valid.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Max. Throttle:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The input PWM pulse length in microseconds for the highest throttle setting.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RPM Scale:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The scale of the input PWM pulse length.  In closed loop RPM run mode, PWM_LO_VALUE will indicate 0 RPM and PWM_HI_VALUE will indicate this RPM. Closed loop modes only!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Max. Period:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The maximum period in microseconds that the ESC will consider an input PWM waveform to be valid. Default value represents approx 40Hz.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Min. Comm. Period:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The minimum commutation period allowed, in microseconds.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Max. Comm. Period:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The maximum commutation period allowed, in microseconds.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Switch Freq:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> KHz</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The output PWM pulse frequency used to power the motor windings in KHz.  Valid range is from 4KHz to 64KHz.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Good Dets. Start:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Once started, the number of good, in order, zero crossings needed to be detected before the motor is considered to be in the running state.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bad Dets. Disarm:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The number of missed zero crossing detects allowed before the ESC considers the motor to NOT be running, at which point it will go into the disarmed state.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RPM Low Pass:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lowpass measured RPM values for closed loop control (0 = none, 0.99 = max, &amp;gt;=1 not allowed).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Blanking:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The number of microseconds to ignore back EMF after a commutation.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start Current:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The amount of current allowed to the motor during startup.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start Voltage:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> V</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The amount of voltage presented to the motor during startup. Allowable range is 0.1v to 3.0v</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start Align Volt.:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maximum voltage during alignment (around 0.8 * START_VOLTAGE).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start Align Time:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> ms</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Milliseconds allowed to align rotor in known position.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start Steps Num:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Steps without commutation.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start Steps Period:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Microseconds betweet steps.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start Step Accel.:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Microseconds each following step will be shorter (acceleration).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>D Term:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Max. Rate:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> °/s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Duty Time:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> %</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scale:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FF 1:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0.0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FF 2:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>THR 1:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>THR 2:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1.0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CL 1:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CL 2:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CL 3:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CL 4:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CL 5:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;General</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Basic setup parameters.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;PWM Input</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paremeters relating to PWM input.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Advanced</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Various tunable parameters.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Servo &amp;Mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings for use as a stepper-motor controller (gimbal motors).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cali&amp;brated Terms</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paramters derived from calibration run.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Loop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CL RPM</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CL Thrust</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Servo (v1.5+)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>On</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Forward</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reverse</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Parameter File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All File Types</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select or Create Dravik Settings File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not open params file: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not write params file %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is not a number: &quot;%2&quot;. The value was left out.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>only %1 of %2 bytes could be written</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saved parameters to file: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select Saved Parameters File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not open params file (%1): %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not a regular file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file is too large to be a parameter file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not read params file (%1): %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loaded configuration parameter values from file %1.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FirmwareUpdateWidget</name>
    <message>
        <source>Firmware Update</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FolderSelectorWidget</name>
    <message>
        <source>Folder Selector</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Click to select a folder.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Browse Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Open the selected folder in the native file browser (Explorer/Finder/etc).&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>LOG</source>
        <comment>name of default log files folder</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log Folder:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please select a folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create Folder?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder you specified does not exist. Would you like to create it now?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to create folder %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select a Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to open folder in browser. Does it exist?</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LogReader</name>
    <message>
        <source>Could not open log file: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Kelmo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Configure</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Configure</source>
        <comment>tool bar label, at most 56 pixels wide</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Configure Dravik settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alt+Shift+C</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Calibrate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dravik Calibration</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alt+Shift+E</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update Dravik firmware</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alt+Shift+U</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Adjust program settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alt+Shift+S</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Telemetry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>View ESC diagnostic telemetry data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alt+Shift+T</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Console</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Open a command-line interface to the connected Dravik&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alt+Shift+L</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit this program</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alt+Shift+X</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reload Style</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alt+Shift+R</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Information about this program.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alt+Shift+A</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Menu</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No ESC Connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No ESC Selected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CONN</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DISC</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> [ver. unknown]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;p&gt;&lt;b&gt;&lt;a href=&apos;%1&apos;&gt;Orvanto Dravik Configuration Utility&lt;/a&gt;&lt;/b&gt;&lt;/p&gt;&lt;p&gt;Version: %2 (%3)&lt;/p&gt;&lt;p&gt;Published by &lt;a href=&apos;%4&apos;&gt;Orvanto&lt;/a&gt; for the &lt;a href=&apos;%5&apos;&gt;Kelmo project&lt;/a&gt;.&lt;/p&gt;&lt;p&gt;In-context popup help tips (tooltips) are available for most buttons and form fields by using your mouse to hover the cursor over them. Some screens also have their own dedicated Help functions.&lt;/p&gt;&lt;p&gt;Additional help is available online for &lt;a href=&apos;%6&apos;&gt;Dravik&lt;/a&gt; and &lt;a href=&apos;%7&apos;&gt;Orvanto Kelmo&lt;/a&gt;.&lt;/p&gt;&lt;p&gt;Built with the Qt widget toolkit, version %8. Qt is a registered trademark of its owner.&lt;/p&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About Orvanto Kelmo</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SerialConsoleWidget</name>
    <message>
        <source>No valid ESC connection.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ESC communication error.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Serial Console</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Press Enter key or this button to send the command.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Clear the console window. Shortcut is ALT-C&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alt+C</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Binary Mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Toggle binary data display mode. Normally only plain-text data is shown in the console window. In binary display mode, all incoming data is shown in hexadecimal format.  Only use this mode for special situations.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alt+B</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select command...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;This list contains most ESC commands. Select one to populate the command line on the right. If a command has no &amp;lt;parameter(s)&amp;gt; it will be sent automatically once you select it.  Some commands may not be available on all ESC versions.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Enter a command and then press your Enter key (or the Send button to the right) to send the command to the ESC. Expand the list to see your command history and quickly re-send a command.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SerialLink</name>
    <message>
        <source>Serial Link </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Serial %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to open serial port %1 because it no longer exists in the system.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to open serial port %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>. It may already be in use, please check your connections.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> with error: %1 (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Link %1 unexpectedly disconnected!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not read data - link %1 is disconnected!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not send data - error on link %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SerialPort</name>
    <message>
        <source>The device hung up</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Write timed out</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>StatusWidget</name>
    <message>
        <source>Status Widget</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> Configuration Utility ready.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 ERROR: %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Telem.Values</name>
    <message>
        <source>None</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Amps</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Batt. Volts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Motor Volts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RPM</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Duty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Comm. Period</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bad Detects</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ADC Window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Idle Time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>State</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Phase A Avg.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Phase B Avg.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Phase C Avg.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Composite Avg.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FET Step</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TelemetryWidget</name>
    <message>
        <source>Telemetry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Telemetry Controls</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Freq.:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Set the telemetry refresh frequency in Hz (times per second).&lt;/p&gt;&lt;p&gt;If telemetry is already started, press Enter to send the new value to the ESC.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> Hz</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start &amp;Telemetry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Run Controls</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Set the desired percent of duty cycle at which to run the motor (0% is stopped, 50% is half power, 100% is full power).&lt;/p&gt;&lt;p&gt;If motor is already running, press Enter to send the new value to the ESC.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>% Duty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Set the desired rotations per minute at which to run the motor. RPM range is from 100 to 20,000 on Dravik version 3, and up to 10,000 on version 2.&lt;/p&gt;&lt;p&gt;NOTE: running at a particular RPM requires that the FF1 and FF2 Terms are configured on the ESC.&lt;/p&gt;&lt;p&gt;If motor is already running, press Enter to send the new value to the ESC.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> RPM</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Arm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Run</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Logging</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start &amp;Logging</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Arm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Toggle armed state of the current ESC (armed/disarmed).&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Run</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Toggle running the ESC at the specified Duty or RPM (must be Armed first).&lt;br/&gt;You may use the CTRL-Space key combination to trigger run/stop actions.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start Logging</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Toggle (start/stop) logging of telemetry data to a new file in the specified folder.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start Telemetry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Toggle (start/stop) telemetry data flow.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No ESC selected!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ESC disconnected!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ESC communication error!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Running at a set RPM requires a valid FF-1 Term (derived from a calibration run). Use Duty % setting instead.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot run at %1 RPM: this ESC accepts %2 to %3 RPM.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disarm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Disarm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop &amp;Telemetry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop &amp;Logging</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ESC unexpectedly entered disarmed state.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ESC could not start, or unexpectedly stopped running.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ESC must be armed first.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error trying to set % Duty.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error trying to set RPM.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Request for a telemetry value was rejected.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Specify Log File Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log file name prefix (w/out file extension):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not find a file name to use.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TextBrowserDialog</name>
    <message>
        <source>Application Dialog</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
