-- Drives a headless Ardour session for the DAW smoke test (run by ardour_smoke.sh in ardour7-lua).
--
--   session.lua STEP FORMAT SESSION_DIR OUT_DIR PLUGIN
--
-- Steps, each a run of its own on the dummy backend, in this order:
--   record       new session, one stereo track holding a few seconds of pink noise recorded from
--                the backend's generator (the Lua tool cannot import files); saved
--   reference    exports the track as it is
--   insert       puts the plug-in (FORMAT lv2 or vst3) on the track, exports it active; saved
--   host-bypass  exports with the mixer strip's bypass (the plug-in's designated bypass control)
--   own-bypass   exports with the plug-in's own "Bypass" parameter on
--   deactivate   exports with the plug-in deactivated (Ardour's own pass-through)
--   custom       sets non-default values, exports, writes the values Ardour shows to
--                OUT_DIR/values.txt; saved
--   reopen       checks Ardour shows the saved values and exports again
--   preset       finds a factory preset in Ardour's preset list of the plug-in (the LV2's
--                presets, the VST3's .vstpreset files); loads the LV2's and exports
-- Each export lands in OUT_DIR/<step>/. Prints "FAIL: ..." for a failed check, and "STEP DONE (N
-- failures)" once the step's work is exported and saved, before the session is closed.
--
-- One export per run: Ardour 7.3's Lua tool now and then corrupts its heap in an export (seen
-- without any plug-in), far more often with several exports in one process, and an exporter
-- reused for a second export writes an empty file.

local step, format, sessionDir, outDir, pluginId = arg[1], arg[2], arg[3], arg[4], arg[5]
local sampleRate = 48000
local recordSeconds = 3
local sessionName = "smoke"
local floatWavPreset = "4f0c3a8e-2d61-4b7e-9a55-7d1e6c2b9f10"   -- written by ardour_smoke.sh
local parameterCount = 54   -- every automatable parameter of the plug-in
local noGroup = PBD.GroupControlDisposition.NoGroup
local ui = ARDOUR.TransportRequestSource.TRS_UI

-- Non-default settings, as fractions of each control's range: Ardour shows LV2 parameters in
-- their own units and VST3 ones normalised, so a fraction reaches both. Ardour names a VST3
-- control by the parameter's name and an LV2 one by its property URI, which ends in the ID.
local custom = {
	{ id = "release", name = "Release", fraction = 0.5 },
	{ id = "floor", name = "Gating", fraction = 0.75 },
	{ id = "compmix", name = "Compressor Mix", fraction = 0.9 },
	{ id = "satmix", name = "Saturator Mix", fraction = 0.1 },
	{ id = "compC", name = "Compressor C", fraction = 0.8 },
	{ id = "detail", name = "Detail", fraction = 1.0 },
}

-- Ardour shows VST3 parameter values as saved. An LV2 parameter (a patch property) shows
-- only what Ardour itself last set: it does not save that value with the session, and the values
-- the plug-in sends (patch:Set) update neither the control nor its generic editor, which follows
-- file-path properties only. So a reopened session shows 0 for every LV2 parameter whatever the
-- plug-in announces; the values are listed, and the reopened session's sound shows they came back.
local hostReadsValues = format == "vst3"

-- The factory preset the preset step loads, and one of its values (as a fraction of the range).
local factoryPreset = { label = "Drum Bus", name = "Compressor A", id = "compA", fraction = 0.55 }

local failures = 0
local function fail (message)
	failures = failures + 1
	print ("FAIL: " .. message)
end

local function waitFor (condition, seconds, what)
	local deadline = ARDOUR.LuaAPI.monotonic_time () + seconds * 1e6
	while not condition () do
		if ARDOUR.LuaAPI.monotonic_time () > deadline then
			error ("timed out waiting for " .. what)
		end
		ARDOUR.LuaAPI.usleep (10000)
	end
end

local function startEngine (device, speed)
	local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
	assert (backend, "no dummy backend")
	assert (backend:set_device_name (device) == 0, "no dummy device " .. device)
	backend:set_driver (speed)
	AudioEngine:set_sample_rate (sampleRate)
	AudioEngine:set_buffer_size (512)
	assert (AudioEngine:start (false) == 0, "the dummy backend did not start")
end

-- Lets the engine run a few cycles, so changes and the plug-in's messages go through.
local function settle ()
	for _ = 1, 20 do
		ARDOUR.LuaAPI.wait_for_process_callback (1, 1000)
	end
	ARDOUR.LuaAPI.usleep (200000)
end

local function findTrack (session)
	for route in session:get_routes ():iter () do
		local track = route:to_track ()
		if not track:isnil () then
			return track
		end
	end
	error ("the session has no track")
end

local function trackLength (track)
	local length = 0
	for region in track:playlist ():region_list ():iter () do
		length = math.max (length, region:position ():samples () + region:length ():samples ())
	end
	return length
end

local function findInsert (track)
	for i = 0, 16 do
		local proc = track:nth_plugin (i)
		if proc:isnil () then
			break
		end
		local insert = proc:to_insert ()
		if insert:plugin (0):name () == "Tarvock" then
			return insert
		end
	end
	error ("Tarvock is not on the track")
end

-- Automation control of every parameter Ardour lists for the plug-in, by name and, for an LV2
-- property, also by parameter ID.
local function controls (insert)
	local byName = {}
	local automatable = insert:to_automatable ()
	for param in automatable:all_automatable_params ():iter () do
		local control = automatable:automation_control (param, false)
		if not control:isnil () then
			local name = control:name ()
			byName[name] = control
			byName[name:match ("^property%-.*:([%w_]+)$") or name] = control
		end
	end
	return byName
end

local function control (byName, setting)
	return byName[setting.name] or byName[setting.id]
end

-- Held to the end of the run: the tool crashes now and then while destroying an exporter (heap
-- corruption from the export), and the step's work should be done and saved by then.
local exporter = nil

local function export (session, track, name)
	exporter = session:simple_export ()
	assert (exporter:set_preset (floatWavPreset), "the float WAV export preset is missing")
	exporter:set_folder (outDir .. "/" .. name)
	exporter:set_range (0, trackLength (track))
	assert (exporter:check_outputs (), "nothing to export")
	if not exporter:run_export () then
		fail ("export " .. name .. " did not finish")
	end
	print ("exported " .. name)
end

local function save (session)
	session:save_state ("", false, false, false, false, false)
end

local function record ()
	startEngine ("Pink Noise", "10x Speed")
	local session = create_session (sessionDir, sessionName, sampleRate)
	assert (session, "cannot create a session")
	local tracks = session:new_audio_track (2, 2, nil, 1, "Signal", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	local track = tracks:front ()
	for channel = 0, 1 do
		local input = track:input ():audio (channel)
		input:disconnect_all ()
		input:connect ("system:capture_" .. (channel + 1))
	end
	track:rec_enable_control ():set_value (1, noGroup)
	session:maybe_enable_record (false)
	settle ()
	session:request_roll (ui)
	waitFor (function () return session:transport_sample () >= recordSeconds * sampleRate end, 60, "the recording")
	session:request_stop (false, false, ui)
	waitFor (function () return not session:transport_rolling () end, 30, "the transport to stop")
	-- The take becomes a region once the butler has written it, a moment after the stop.
	waitFor (function () return trackLength (track) > 0 end, 30, "the recorded region")
	track:rec_enable_control ():set_value (0, noGroup)
	session:disable_record (false, false)
	local length = trackLength (track)
	assert (length > 2 * sampleRate, "the recording is too short: " .. length)
	print ("recorded " .. length .. " samples")
	save (session)
end

local function insertPlugin (session, track)
	local pluginType = format == "lv2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
	local proc = ARDOUR.LuaAPI.new_plugin (session, pluginId, pluginType, "")
	if proc:isnil () then
		error ("Ardour cannot load " .. pluginId .. " as " .. format)
	end
	track:add_processor_by_index (proc, 0, nil, true)
	settle ()
	print ("latency " .. proc:signal_latency () .. " samples")

	-- Every parameter once, and the host's bypass is the plug-in's own: no second "Bypass". Ardour
	-- lists the LV2's freewheel and enable ports as "hidden".
	local automatable = proc:to_insert ():to_automatable ()
	local listed, bypasses = 0, 0
	for param in automatable:all_automatable_params ():iter () do
		local name = automatable:automation_control (param, false):name ()
		if name ~= "hidden" then
			listed = listed + 1
		end
		if name == "Bypass" or name:match (":bypass$") then
			bypasses = bypasses + 1
		end
	end
	print (listed .. " parameters, " .. bypasses .. " named Bypass")
	if listed ~= parameterCount or bypasses ~= 1 then
		fail ("Ardour lists " .. listed .. " parameters, " .. bypasses .. " named Bypass; expected "
		      .. parameterCount .. " and 1")
	end

	export (session, track, "insert")
	save (session)
end

local function setCustomValues (session, track, insert)
	local byName = controls (insert)
	for _, setting in ipairs (custom) do
		local c = control (byName, setting)
		if not c then
			fail ("no parameter " .. setting.name)
		else
			local before = c:get_value ()
			local value = c:lower () + setting.fraction * (c:upper () - c:lower ())
			c:set_value (value, noGroup)
			if math.abs (value - before) < 0.05 * (c:upper () - c:lower ()) then
				fail (setting.name .. ": " .. value .. " is too close to its default " .. before)
			end
		end
	end
	settle ()
	local values = io.open (outDir .. "/values.txt", "w")
	for _, setting in ipairs (custom) do
		local c = control (byName, setting)
		if c then
			values:write (string.format ("%s\t%.9g\t%.9g\n", setting.id, c:get_value (), c:upper () - c:lower ()))
		end
	end
	values:close ()
	export (session, track, "custom")
	save (session)
end

local function checkSavedValues (session, track, insert)
	local byName = controls (insert)
	local saved = {}
	for line in io.lines (outDir .. "/values.txt") do
		local id, value, span = line:match ("^(%S+)\t(%S+)\t(%S+)$")
		saved[id] = { value = tonumber (value), span = tonumber (span) }
	end
	for _, setting in ipairs (custom) do
		local c = control (byName, setting)
		local expected = saved[setting.id]
		if not c then
			fail ("the reopened session lists no parameter " .. setting.name)
		elseif not expected then
			fail ("no saved value of " .. setting.name)
		else
			local shown = c:get_value ()
			print (string.format ("%s: saved %.6g, reopened %.6g", setting.name, expected.value, shown))
			if hostReadsValues and math.abs (shown - expected.value) > 1e-3 * expected.span then
				fail (setting.name .. " reads " .. shown .. " after reopening, saved " .. expected.value)
			end
		end
	end
	export (session, track, "reopen")
end

local function loadFactoryPreset (session, track, insert)
	local plugin = insert:plugin (0)
	local record = plugin:preset_by_label (factoryPreset.label)
	if not record or not record.valid then
		error ("Ardour lists no preset " .. factoryPreset.label)
	end
	print ("preset " .. record.label .. " is " .. record.uri)
	if format == "vst3" then
		-- Listed from its .vstpreset file, not as a program. Ardour 7.3 deadlocks loading the file:
		-- the framework's VST3 wrapper answers the restored state with restartComponent, and
		-- Ardour's handler waits there for a lock it does not get (seen every time in its Lua
		-- tool). The host tests load the same files through the framework's VST3 hosting.
		if not record.uri:match ("^VST3%-S:") then
			fail ("Ardour lists " .. factoryPreset.label .. " as " .. record.uri .. ", not from its preset file")
		end
		print ("preset " .. record.label .. " listed; not loaded (Ardour 7.3 hangs loading a VST3 preset file)")
		return
	end
	if not plugin:load_preset (record) then
		fail ("Ardour could not load the preset " .. factoryPreset.label)
	end
	settle ()
	local c = control (controls (insert), factoryPreset)
	if not c then
		fail ("no parameter " .. factoryPreset.name)
	elseif hostReadsValues then   -- (reached once Ardour loads VST3 preset files)
		local value = c:lower () + factoryPreset.fraction * (c:upper () - c:lower ())
		if math.abs (c:get_value () - value) > 1e-3 * (c:upper () - c:lower ()) then
			fail (factoryPreset.name .. " reads " .. c:get_value () .. " after loading " .. factoryPreset.label
			      .. ", expected " .. value)
		end
	end
	export (session, track, "preset")
end

local function run ()
	if step == "record" then
		record ()
		return
	end
	startEngine ("Silence", "Normal Speed")
	local session = load_session (sessionDir, sessionName)
	assert (session, "cannot open the saved session")
	local track = findTrack (session)
	if step == "reference" then
		export (session, track, step)
	elseif step == "insert" then
		insertPlugin (session, track)
	else
		local insert = findInsert (track)
		settle ()
		if step == "host-bypass" then
			insert:enable (false)
			settle ()
			export (session, track, step)
		elseif step == "own-bypass" then
			local byName = controls (insert)
			local bypass = byName["Bypass"] or byName["bypass"]
			assert (bypass, "no Bypass parameter")
			bypass:set_value (1, noGroup)
			settle ()
			export (session, track, step)
		elseif step == "deactivate" then
			insert:deactivate ()
			settle ()
			export (session, track, step)
		elseif step == "custom" then
			setCustomValues (session, track, insert)
		elseif step == "reopen" then
			checkSavedValues (session, track, insert)
		elseif step == "preset" then
			loadFactoryPreset (session, track, insert)
		else
			error ("unknown step " .. step)
		end
	end
end

local ok, message = pcall (run)
if not ok then
	fail (tostring (message))
end
print (string.format ("STEP DONE (%d failures)", failures))
if ok then
	close_session ()
end
